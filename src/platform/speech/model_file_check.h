#pragma once
// Walks a ggml model file of the speech engine's formats record by record before the engine reads it.
// The engine's loaders read past the end of a cut file without noticing and take a file that stops
// after its vocabulary for a model without weights, so a partial file must be caught here. Internal to
// this library; call it only after checkProcessor.

#include "platform/speech/speech_engine.h"

#include <cstdint>
#include <istream>
#include <optional>
#include <string>

namespace platform::speech {

enum class ModelFileVerdict {
    complete,    // every record is whole and the file ends right after the last tensor
    otherKind,   // the header does not describe a model of the kind asked for
    incomplete,  // the file ends inside a record, or a record cannot be whole
};

// Whisper's ggml file is checked by internal::whisperFileProblem.

// A Parakeet TDT model: hyperparameters, mel filters, window, durations, vocabulary, tensors.
ModelFileVerdict checkParakeetFile(std::istream& in, std::uint64_t size);

// A Silero voice activity model with the layer widths and the 512-sample window the engine runs.
ModelFileVerdict checkSileroVadFile(std::istream& in, std::uint64_t size);

enum class ModelFormat { whisper, parakeet, sileroVad };

// What every load does before the engine sees the file: the processor can run the engine, the file is
// there, and it is a whole model of the format. Nothing when all hold, else the error to return.
std::optional<Error> checkBeforeLoading(const std::string& path, ModelFormat format);

// The error for a file that passed those checks and that the engine still refused.
Error engineRefused(const std::string& path);

} // namespace platform::speech
