#pragma once
// An HTTPS server on 127.0.0.1 for client tests, with a self-signed
// certificate made once per test process. Register handlers on server(),
// then start(); the destructor stops it.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "support/fixture.hpp"

namespace brenlo::testing {

class TestCertificate {
public:
    static const TestCertificate& shared() {
        static const TestCertificate certificate;
        return certificate;
    }
    EVP_PKEY* key() const { return key_.get(); }
    X509* cert() const { return cert_.get(); }
    // The certificate as a PEM file, for the client to trust.
    const std::filesystem::path& ca_file() const { return ca_file_; }

private:
    struct KeyFree {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    struct CertFree {
        void operator()(X509* cert) const { X509_free(cert); }
    };

    TestCertificate() {
        key_.reset(EVP_EC_gen("P-256"));
        cert_.reset(X509_new());
        X509* cert = cert_.get();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key_.get());
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        X509_set_issuer_name(cert, name);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
        for (const char* extension : {"IP:127.0.0.1", "critical,CA:TRUE"}) {
            const int nid = extension[0] == 'I' ? NID_subject_alt_name : NID_basic_constraints;
            X509_EXTENSION* made = X509V3_EXT_conf_nid(nullptr, &context, nid, extension);
            X509_add_ext(cert, made, -1);
            X509_EXTENSION_free(made);
        }
        X509_sign(cert, key_.get(), EVP_sha256());
        ca_file_ = folder_.path() / "ca.pem";
        std::FILE* out = std::fopen(ca_file_.c_str(), "w");
        if (out != nullptr) {
            PEM_write_X509(out, cert);
            std::fclose(out);
        }
    }

    TempFolder folder_;
    std::unique_ptr<EVP_PKEY, KeyFree> key_;
    std::unique_ptr<X509, CertFree> cert_;
    std::filesystem::path ca_file_;
};

class HttpsTestServer {
public:
    HttpsTestServer() : server_(TestCertificate::shared().cert(), TestCertificate::shared().key()) {}
    ~HttpsTestServer() {
        if (thread_.joinable()) {
            server_.stop();
            thread_.join();
        }
    }
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    httplib::SSLServer& server() { return server_; }
    // The socket listens once bound, so requests made right after start()
    // wait for the accepting thread rather than fail.
    void start() {
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() does nothing until the loop runs, and the destructor relies on it.
        while (!server_.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::string url(const std::string& path = "/") const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
    static std::string ca_file() { return TestCertificate::shared().ca_file().string(); }

private:
    httplib::SSLServer server_;
    int port_ = 0;
    std::thread thread_;
};

} // namespace brenlo::testing
