/*
 * Makes TLS test material with OpenSSL. make_certificate creates a P-256 key and an X.509 v3
 * certificate, either a CA or a server certificate carrying subject alternative names and
 * serverAuth. It is signed with SHA-256 by the issuer's key, or self-signed when no issuer is
 * given. write_pem stores a certificate as a PEM file, and server_context loads a certificate and
 * key into a TLS server context. The caller owns what these return and releases key and
 * certificate with free_certificate.
 */
#pragma once
// Test certificates made with OpenSSL: a CA, and server certificates it
// signs for chosen names and validity, written as PEM files.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vt::testing {

// Both pointers belong to whoever holds the struct and are released together by free_certificate.
struct KeyAndCert {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
};

inline EVP_PKEY* new_key() { return EVP_EC_gen("P-256"); }

inline void free_certificate(KeyAndCert& kc) {
    EVP_PKEY_free(kc.key);
    X509_free(kc.cert);
    // Nulling the pointers makes a second call harmless, because EVP_PKEY_free and X509_free
    // accept null.
    kc.key = nullptr;
    kc.cert = nullptr;
}

inline void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The issuer and the subject certificate are set as the context in which X509V3_EXT_conf_nid
    // parses the extension value.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    // X509_add_ext stores its own copy, so the parsed extension is freed right after.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for subject_alt_names ("DNS:x,IP:127.0.0.1"), valid from
// from_days to to_days relative to now, signed by the issuer (or itself).
inline KeyAndCert make_certificate(const std::string& common_name, const std::string& subject_alt_names, long from_days,
                                   long to_days, const KeyAndCert* issuer, bool ca) {
    // The static counter gives each certificate made in the process its own serial number,
    // starting at 1.
    static long serial = 1;
    KeyAndCert out;
    out.key = new_key();
    out.cert = X509_new();
    // Version value 2 means X.509 v3, which is needed for the extensions added below.
    X509_set_version(out.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(out.cert), serial++);
    // Days become seconds from now. Negative values backdate, so from_days -2 and to_days -1 make
    // a certificate that has already expired.
    X509_gmtime_adj(X509_getm_notBefore(out.cert), from_days * 86400);
    X509_gmtime_adj(X509_getm_notAfter(out.cert), to_days * 86400);
    X509_set_pubkey(out.cert, out.key);
    X509_NAME* name = X509_get_subject_name(out.cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                               -1, -1, 0);
    // Without an issuer the certificate names itself as issuer and is signed with its own key.
    X509* signer = issuer ? issuer->cert : out.cert;
    X509_set_issuer_name(out.cert, X509_get_subject_name(signer));
    if (ca) {
        add_extension(out.cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(out.cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_extension(out.cert, signer, NID_basic_constraints, "CA:FALSE");
        add_extension(out.cert, signer, NID_subject_alt_name, subject_alt_names.c_str());
        add_extension(out.cert, signer, NID_ext_key_usage, "serverAuth");
    }
    // Signing comes last because any field changed afterwards would not match the signature.
    X509_sign(out.cert, issuer ? issuer->key : out.key, EVP_sha256());
    return out;
}

inline void write_pem(const std::string& path, X509* cert) {
    FILE* f = std::fopen(path.c_str(), "w");
    PEM_write_X509(f, cert);
    std::fclose(f);
}

// A server context presenting the certificate.
inline SSL_CTX* server_context(const KeyAndCert& leaf) {
    // Only the leaf is loaded, with no chain, so a client must verify it directly against its
    // issuer.
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx, leaf.cert);
    SSL_CTX_use_PrivateKey(ctx, leaf.key);
    return ctx;
}

}  // namespace vt::testing
