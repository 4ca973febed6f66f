// libzip is loaded on the first archive the importer opens, not at start:
// with libcrypto, which it brings, it would add 1.8 MiB and a share of the
// time to the first picture to every run, while only an import reads
// archives. The program is linked without it (see src/CMakeLists.txt);
// these definitions stand in for the functions the importer calls and hand
// each call to the library's own. A program that links libzip itself (the
// tests) gets the same: the library, already loaded, is the one found.
//
// A call the importer adds later fails to link until it is added here.

#include <dlfcn.h>
#include <zip.h>

#include <stdexcept>
#include <string>

namespace {

void* library() {
    static void* const handle = [] {
        void* h = ::dlopen(EMBERLEAF_LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL);  // kept for the life of the process
        if (h == nullptr) {
            const char* why = ::dlerror();
            throw std::runtime_error(std::string("cannot load " EMBERLEAF_LIBZIP_SONAME ": ") +
                                     (why != nullptr ? why : "unknown reason"));
        }
        return h;
    }();
    return handle;
}

// The library's own `name`, of the type its header declares.
template <class Function>
Function bound(const char* name) {
    void* symbol = ::dlsym(library(), name);
    if (symbol == nullptr) throw std::runtime_error(std::string(EMBERLEAF_LIBZIP_SONAME " has no ") + name);
    return reinterpret_cast<Function>(symbol);
}

}  // namespace

// Each looks its function up once; a failed look-up is tried again on the
// next call.
#define EMBERLEAF_FORWARD(name, ...)                                   \
    static const auto real = bound<decltype(&::name)>(#name);          \
    return real(__VA_ARGS__)

extern "C" {

zip_t* zip_open(const char* path, int flags, int* error) { EMBERLEAF_FORWARD(zip_open, path, flags, error); }
zip_t* zip_open_from_source(zip_source_t* source, int flags, zip_error_t* error) {
    EMBERLEAF_FORWARD(zip_open_from_source, source, flags, error);
}
void zip_discard(zip_t* archive) { EMBERLEAF_FORWARD(zip_discard, archive); }
zip_int64_t zip_get_num_entries(zip_t* archive, zip_flags_t flags) {
    EMBERLEAF_FORWARD(zip_get_num_entries, archive, flags);
}
void zip_stat_init(zip_stat_t* stat) { EMBERLEAF_FORWARD(zip_stat_init, stat); }
int zip_stat_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* stat) {
    EMBERLEAF_FORWARD(zip_stat_index, archive, index, flags, stat);
}
int zip_file_get_external_attributes(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_uint8_t* system,
                                     zip_uint32_t* attributes) {
    EMBERLEAF_FORWARD(zip_file_get_external_attributes, archive, index, flags, system, attributes);
}
zip_file_t* zip_fopen_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
    EMBERLEAF_FORWARD(zip_fopen_index, archive, index, flags);
}
zip_int64_t zip_fread(zip_file_t* file, void* buffer, zip_uint64_t size) {
    EMBERLEAF_FORWARD(zip_fread, file, buffer, size);
}
int zip_fclose(zip_file_t* file) { EMBERLEAF_FORWARD(zip_fclose, file); }
const char* zip_strerror(zip_t* archive) { EMBERLEAF_FORWARD(zip_strerror, archive); }
const char* zip_file_strerror(zip_file_t* file) { EMBERLEAF_FORWARD(zip_file_strerror, file); }
zip_source_t* zip_source_buffer_create(const void* data, zip_uint64_t size, int free_when_done, zip_error_t* error) {
    EMBERLEAF_FORWARD(zip_source_buffer_create, data, size, free_when_done, error);
}
zip_source_t* zip_source_function_create(zip_source_callback callback, void* state, zip_error_t* error) {
    EMBERLEAF_FORWARD(zip_source_function_create, callback, state, error);
}
void zip_source_free(zip_source_t* source) { EMBERLEAF_FORWARD(zip_source_free, source); }
void zip_error_init(zip_error_t* error) { EMBERLEAF_FORWARD(zip_error_init, error); }
void zip_error_init_with_code(zip_error_t* error, int code) { EMBERLEAF_FORWARD(zip_error_init_with_code, error, code); }
int zip_error_code_zip(const zip_error_t* error) { EMBERLEAF_FORWARD(zip_error_code_zip, error); }
const char* zip_error_strerror(zip_error_t* error) { EMBERLEAF_FORWARD(zip_error_strerror, error); }
void zip_error_fini(zip_error_t* error) { EMBERLEAF_FORWARD(zip_error_fini, error); }

}  // extern "C"
