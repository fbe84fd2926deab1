// Fuzzes llama.cpp's GGUF reader (its ggml base library, built here with the fuzz flags) as llama.cpp's
// model loader and our projector check use it: the header, every key and value and the tensor records
// without the data, then, when the file is as long as they say, the whole file with its data. A file the reader takes must answer every
// question about it within its bounds; nothing crashes, reads out of bounds or leaks.
#include "model_file.h"

#include <ggml.h>
#include <gguf.h>

#include <algorithm>
#include <cstring>

namespace {

void readMetadata(const gguf_context* gguf)
{
    volatile std::size_t sink = 0;
    const std::int64_t keys = gguf_get_n_kv(gguf);
    for (std::int64_t i = 0; i < keys; ++i) {
        sink = sink + std::strlen(gguf_get_key(gguf, i));
        if (gguf_find_key(gguf, gguf_get_key(gguf, i)) < 0) {
            std::abort();
        }
        const gguf_type type = gguf_get_kv_type(gguf, i);
        if (type == GGUF_TYPE_STRING) {
            sink = sink + std::strlen(gguf_get_val_str(gguf, i));
        } else if (type == GGUF_TYPE_ARRAY) {
            const gguf_type item = gguf_get_arr_type(gguf, i);
            const std::size_t count = gguf_get_arr_n(gguf, i);
            for (std::size_t j = 0; j < count && j < 64; ++j) {
                if (item == GGUF_TYPE_STRING) {
                    sink = sink + std::strlen(gguf_get_arr_str(gguf, i, j));
                }
            }
            if (item != GGUF_TYPE_STRING && item != GGUF_TYPE_ARRAY && count > 0) {
                sink = sink + static_cast<const unsigned char*>(gguf_get_arr_data(gguf, i))[0];
            }
        } else {
            sink = sink + static_cast<const unsigned char*>(gguf_get_val_data(gguf, i))[0];
        }
    }
    for (std::int64_t i = 0; i < gguf_get_n_tensors(gguf); ++i) {
        sink = sink + std::strlen(gguf_get_tensor_name(gguf, i)) + gguf_get_tensor_offset(gguf, i) + gguf_get_tensor_size(gguf, i) +
               std::size_t(gguf_get_tensor_type(gguf, i));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzzing::RemoveModel remove{".gguf"};
    static const bool quiet = [] {
        ggml_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
        return true;
    }();
    (void)quiet;
    const auto& path = fuzzing::writeModel({reinterpret_cast<const char*>(data), size}, ".gguf");

    // The data is read only from a file that holds all of it, as our loaders check first: ggml takes
    // the memory for every declared tensor before it reads one.
    ggml_context* meta = nullptr;
    bool holdsItsData = false;
    if (gguf_context* gguf = gguf_init_from_file(path.c_str(), {true, &meta})) {
        readMetadata(gguf);
        std::size_t end = gguf_get_data_offset(gguf);
        for (std::int64_t i = 0; i < gguf_get_n_tensors(gguf); ++i) {
            end = std::max(end, gguf_get_data_offset(gguf) + gguf_get_tensor_offset(gguf, i) + gguf_get_tensor_size(gguf, i));
        }
        holdsItsData = end <= size;
        gguf_free(gguf);
    }
    ggml_free(meta);
    if (!holdsItsData) {
        return 0;
    }

    ggml_context* weights = nullptr;
    if (gguf_context* gguf = gguf_init_from_file(path.c_str(), {false, &weights})) {
        for (ggml_tensor* tensor = ggml_get_first_tensor(weights); tensor != nullptr; tensor = ggml_get_next_tensor(weights, tensor)) {
            if (ggml_nbytes(tensor) > 0) {
                volatile unsigned char last = static_cast<const unsigned char*>(tensor->data)[ggml_nbytes(tensor) - 1];
                (void)last;
            }
        }
        gguf_free(gguf);
    }
    ggml_free(weights);
    return 0;
}
