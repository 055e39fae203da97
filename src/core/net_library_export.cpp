// The entry point of the brenlo-net module.
#include "core/net_library.hpp"

// Gives the loader a version to compare with its own, then the table of functions; C linkage and
// default visibility let dlsym find both names.
extern "C" __attribute__((visibility("default"))) const char* brenlo_net_version() { return BRENLO_APP_VERSION; }

extern "C" __attribute__((visibility("default"))) const brenlo::NetLibrary* brenlo_net_library() {
    static const brenlo::NetLibrary library{
        brenlo::http_send,
        brenlo::http_download,
        brenlo::parse_minisign_public_key,
        brenlo::parse_minisign_signature,
        brenlo::verify_update_file,
        brenlo::unpack_update_archive,
    };
    return &library;
}
