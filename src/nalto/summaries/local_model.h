#pragma once
// The local language models the app offers for summaries and for reading what was shared on screen:
// a fixed catalogue ordered from the smallest to the largest, and which of them suits this computer's
// memory. Constant values and pure functions, safe on any thread.

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct LocalModel {
    // The family decides the wording of the summary prompts and the runner's handling of the model.
    enum class Family { qwen, gemma };

    QString id;          // stored under "summaryModel" and "summaryModelFallback"
    QString label;       // the tier shown in the model picker
    QString displayName; // shown to the user, and the model name a stored summary records
    Family family = Family::qwen;
    int minimumMemoryGB = 0;            // in units of 2^30 bytes
    std::optional<int> imageTokens;     // the vision loader's per-image token budget, when the entry sets one
    QString note;                       // the entry's trade-off, one sentence
    QString downloadSize = {};          // what its download takes, as the picker and the questions say it ("6 GB")

    bool operator==(const LocalModel&) const = default;

    // The catalogue, smallest first. The first entry (the Light model) always counts as fitting.
    static const std::vector<LocalModel>& all();
    // The entry whose id equals the text exactly; none for an absent or unknown id.
    static std::optional<LocalModel> model(const std::optional<QString>& id);
    // The last entry that fits a computer with this much physical memory (bytes), else the Light model.
    static const LocalModel& recommended(std::uint64_t physicalMemory);
    // Whether the entry fits: memory of at least its minimum less half of 2^30 bytes; the Light model
    // always fits.
    bool fits(std::uint64_t physicalMemory) const;

    // This computer's installed physical memory in bytes, read at each call (installedMemory of "/sys"
    // and "/proc").
    static std::uint64_t physicalMemory();
    // The memory installed, not the smaller part the kernel manages (MemTotal, which puts a 16 GB
    // computer at about 15.5 GiB): the online blocks under <sysRoot>/devices/system/memory times its
    // block_size_bytes where that folder is; else MemTotal of <procRoot>/meminfo rounded up to the next
    // GiB; else the kernel's page count; 0 when nothing can be read.
    static std::uint64_t installedMemory(const QString& sysRoot, const QString& procRoot);
};

// The files of an installed model that a run loads: the folder they are in and their names there.
struct ModelFiles {
    QString folder;
    QString model;     // the language model
    QString projector; // its vision projector; empty when the model has none
};
