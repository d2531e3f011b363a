/*
 * Makes and reads self-signed certificates through OpenSSL, passing them in and out as PEM text.
 * CreateSelfSignedCertificate builds key and certificate in memory and hands over both texts
 * together at the end. ReadCertificate and KeyMatchesCertificate parse the text afresh at each
 * call, so nothing is kept between calls. OpenSSL's objects live in owning pointers, so an early
 * return frees them.
 */
#include "platform/crypto/certificate.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <ctime>
#include <memory>

namespace tarv::platform {
namespace {

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;
using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

// Null when the text holds no readable certificate. The error queue is emptied because OpenSSL
// keeps errors per thread, where a later check could take this one for its own.
X509Ptr ParseCertificate(const std::string& pem) {
  BioPtr text(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  X509Ptr certificate(text ? PEM_read_bio_X509(text.get(), nullptr, nullptr, nullptr) : nullptr, X509_free);
  ERR_clear_error();
  return certificate;
}

KeyPtr ParseKey(const std::string& pem) {
  BioPtr text(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  KeyPtr key(text ? PEM_read_bio_PrivateKey(text.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
  ERR_clear_error();
  return key;
}

// Copies the bytes out, since BIO_get_mem_data hands back a pointer into memory the BIO still
// owns.
std::string BioText(BIO* bio) {
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

// ASN1_TIME_to_tm gives UTC parts, hence timegm and not mktime, which would read them as local
// time. A missing or unreadable time becomes 0.
int64_t UnixOf(const ASN1_TIME* time) {
  std::tm parts{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return 0;
  return static_cast<int64_t>(timegm(&parts));
}

std::string EntryText(X509_NAME* name, int nid) {
  int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) return {};
  ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
  unsigned char* utf8 = nullptr;
  // OpenSSL allocates the UTF-8 buffer here, so it has to go back through OPENSSL_free once
  // copied.
  int length = ASN1_STRING_to_UTF8(&utf8, data);
  if (length < 0) return {};
  std::string text(reinterpret_cast<char*>(utf8), static_cast<size_t>(length));
  OPENSSL_free(utf8);
  return text;
}

std::string HexUpper(const unsigned char* bytes, size_t count) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

}  // namespace

bool CreateSelfSignedCertificate(const std::string& commonName, const std::string& organization, int keyBits,
                                 int64_t notBefore, int days, std::string& certificatePem, std::string& keyPem,
                                 std::string& error) {
  KeyPtr key(EVP_RSA_gen(static_cast<unsigned>(keyBits)), EVP_PKEY_free);
  if (!key) {
    ERR_clear_error();
    error = "cannot create the key for the certificate";
    return false;
  }
  X509Ptr certificate(X509_new(), X509_free);
  unsigned char serial[16];
  bool built = certificate && RAND_bytes(serial, sizeof serial) == 1;
  if (built) {
    // BN_bin2bn takes the first byte as the highest, so with its top bit clear the DER integer
    // needs no extra leading zero byte and stays within 16 bytes.
    serial[0] &= 0x7F;  // a positive serial number
    std::unique_ptr<BIGNUM, decltype(&BN_free)> number(BN_bin2bn(serial, sizeof serial, nullptr), BN_free);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    // Stops at the first step that fails. The issuer is copied from the finished subject, and
    // signing comes last because the signature covers the fields set before it. OpenSSL refuses a
    // CN or O that is empty or longer than 64 characters. The days are multiplied in 64 bits:
    // 30000 days are 2592000000 seconds, too many for a 32-bit int.
    built = number && X509_set_version(certificate.get(), X509_VERSION_3) == 1 &&
            BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate.get())) != nullptr &&
            X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0) == 1 &&
            X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(organization.c_str()), -1, -1, 0) == 1 &&
            X509_set_issuer_name(certificate.get(), name) == 1 &&
            ASN1_TIME_set(X509_getm_notBefore(certificate.get()), static_cast<time_t>(notBefore)) != nullptr &&
            ASN1_TIME_set(X509_getm_notAfter(certificate.get()),
                          static_cast<time_t>(notBefore + int64_t{days} * 86400)) != nullptr &&
            X509_set_pubkey(certificate.get(), key.get()) == 1 &&
            X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0;
  }
  if (!built) {
    ERR_clear_error();
    error = "cannot create the certificate";
    return false;
  }
  BioPtr certificateText(BIO_new(BIO_s_mem()), BIO_free);
  BioPtr keyText(BIO_new(BIO_s_mem()), BIO_free);
  // No cipher is passed for the key, so ParseKey can read keyPem back without a passphrase.
  if (!certificateText || !keyText || PEM_write_bio_X509(certificateText.get(), certificate.get()) != 1 ||
      PEM_write_bio_PrivateKey(keyText.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    ERR_clear_error();
    error = "cannot create the certificate";
    return false;
  }
  certificatePem = BioText(certificateText.get());
  keyPem = BioText(keyText.get());
  return true;
}

bool ReadCertificate(const std::string& certificatePem, CertificateDetails& details) {
  details = {};
  X509Ptr certificate = ParseCertificate(certificatePem);
  if (!certificate) return false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A failed digest leaves the thumbprint empty without failing the call.
  if (X509_digest(certificate.get(), EVP_sha1(), digest, &length) == 1) details.thumbprint = HexUpper(digest, length);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  details.commonName = EntryText(name, NID_commonName);
  std::string organization = EntryText(name, NID_organizationName);
  details.subject = "CN=" + details.commonName;
  if (!organization.empty()) details.subject += ", O=" + organization;
  details.notBefore = UnixOf(X509_get0_notBefore(certificate.get()));
  details.notAfter = UnixOf(X509_get0_notAfter(certificate.get()));
  return true;
}

bool KeyMatchesCertificate(const std::string& certificatePem, const std::string& keyPem) {
  X509Ptr certificate = ParseCertificate(certificatePem);
  KeyPtr key = ParseKey(keyPem);
  // Compares the certificate's public key with the public half of the key; a mismatch queues an
  // error, which is cleared below.
  bool match = certificate && key && X509_check_private_key(certificate.get(), key.get()) == 1;
  ERR_clear_error();
  return match;
}

std::string ShortMachineName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  std::string text(name);
  // Without a dot, find gives npos and substr keeps the whole name. accounting-server-2.lan first
  // becomes accounting-server-2, 19 bytes, and then accounting-serv.
  text = text.substr(0, text.find('.'));
  if (text.size() > 15) text.resize(15);
  return text;
}

}  // namespace tarv::platform
