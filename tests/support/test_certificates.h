// Certificates for TLS tests, made with the host's `openssl` command in a
// scratch folder: a certificate authority, a server certificate it signed
// for "localhost" (EC P-256) with its key encrypted under a password, and a
// second authority that signed nothing the server holds.
#pragma once
#include <string>

#include "process.h"
#include "scratch_dir.h"

namespace zyntest {

struct TestCertificates {
  std::string ca;           // the authority that signed the server's certificate
  std::string other_ca;     // an authority that did not
  std::string server_cert;  // CN and subjectAltName localhost
  std::string server_key;   // PEM, AES-256 under `key_password`
  std::string key_password = "kiwi-tls-pass";
  std::string failure;      // why they could not be made (empty: made)
};

// Made once per test program in a folder that lives as long as it.
inline const TestCertificates &test_certificates() {
  static ScratchDir dir;
  static const TestCertificates made = [] {
    TestCertificates c;
    c.ca = dir / "ca.pem";
    c.other_ca = dir / "other_ca.pem";
    c.server_cert = dir / "server.pem";
    c.server_key = dir / "server.key";
    const std::string script =
        "set -e\n"
        "openssl ecparam -name prime256v1 -genkey -noout -out ca.key\n"
        "openssl req -x509 -new -key ca.key -subj /CN=zyn-test-ca -days 3650 -out ca.pem\n"
        "openssl ecparam -name prime256v1 -genkey -noout -out other_ca.key\n"
        "openssl req -x509 -new -key other_ca.key -subj /CN=zyn-other-ca -days 3650 -out other_ca.pem\n"
        "openssl ecparam -name prime256v1 -genkey -noout -out plain.key\n"
        "openssl ec -aes256 -in plain.key -out server.key -passout pass:" + c.key_password + "\n"
        "openssl req -new -key plain.key -subj /CN=localhost -out server.csr\n"
        "printf 'subjectAltName=DNS:localhost\\nbasicConstraints=CA:FALSE\\n' > ext.cnf\n"
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 "
        "-extfile ext.cnf -out server.pem\n"
        "rm -f plain.key\n";
    ProcessOptions options;
    options.emulate = false;
    options.cwd = dir.path();
    const ProcessResult r = run_program("/bin/sh", {"-c", script}, options);
    if (r.exit_code != 0) c.failure = "openssl failed: " + r.err;
    return c;
  }();
  return made;
}

}  // namespace zyntest
