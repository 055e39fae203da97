#pragma once
// The functions that need libcurl, libsodium or libarchive, as one table.
//
// Those libraries and theirs (TLS, LDAP, SSH, compression…) take a noticeable
// share of the program's start to load, and only an update or feedback needs
// them. So the desktop program builds these functions into a module of their
// own (brenlo-net.so), loaded the first time one of them is called
// (net_library_loader.cpp); the tests and the display-free command line link
// them directly.
#include "core/http.hpp"
#include "core/update_install.hpp"
#include "core/update_signature.hpp"

namespace brenlo {

struct NetLibrary {
    decltype(&brenlo::http_send) http_send;
    decltype(&brenlo::http_download) http_download;
    decltype(&brenlo::parse_minisign_public_key) parse_minisign_public_key;
    decltype(&brenlo::parse_minisign_signature) parse_minisign_signature;
    decltype(&brenlo::verify_update_file) verify_update_file;
    decltype(&brenlo::unpack_update_archive) unpack_update_archive;
};

} // namespace brenlo

// What the module exports: the version it was built as, and its table.
extern "C" const char* brenlo_net_version();
extern "C" const brenlo::NetLibrary* brenlo_net_library();
