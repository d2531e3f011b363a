#!/usr/bin/env python3
"""Runs the built tarv's --check-update against a local HTTPS server whose
certificate comes from a test CA, trusted through SSL_CERT_FILE, and checks
the printed sentence, the exit code and the request the server got.

usage: update_check_check.py <tarv>
"""
import os
import ssl
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

TARV = sys.argv[1]
failures = []
answer = {"status": 200, "body": b"", "hang": False, "location": None}
requests = []


class Handler(BaseHTTPRequestHandler):
    def do_GET(self):
        requests.append((self.path, [(k.lower(), v) for k, v in self.headers.items()]))
        if answer["hang"]:
            time.sleep(20)
            return
        self.send_response(answer["status"])
        if answer["location"]:
            self.send_header("Location", answer["location"])
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(answer["body"])))
        self.end_headers()
        try:
            self.wfile.write(answer["body"])
        except OSError:
            pass  # the client stopped reading an answer it does not keep

    def log_message(self, *args):
        pass


def openssl(*args):
    subprocess.run(["openssl"] + list(args), check=True, capture_output=True)


def make_certificates(folder):
    ca_key, ca = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, cert = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(folder, "ext.cnf")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Test Update CA", "-days", "2",
            "-keyout", ca_key, "-out", ca)
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", csr)
    openssl("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-days", "2",
            "-extfile", ext, "-out", cert)
    return ca, cert, key


def run(root, env_extra):
    env = dict(os.environ, TARV_PLATFORM_ROOT=root, **env_extra)
    started = time.monotonic()
    done = subprocess.run([TARV, "--check-update"], capture_output=True, text=True, env=env, timeout=60)
    return done.stdout, done.stderr, done.returncode, time.monotonic() - started


def main():
    with tempfile.TemporaryDirectory() as root:
        ca, cert, key = make_certificates(root)
        server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        server.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        host = "127.0.0.1:%d" % server.server_address[1]
        trusted = {"SSL_CERT_FILE": ca, "TARV_TEST_UPDATE_HOST": host}

        def doc(version):
            return b'[{"id":7,"meta":{"kv_version":"%s"}},{"meta":{"kv_version":"9.9.9"}}]' % version.encode()

        cases = [
            ("newer", {"body": doc("1.10.0")}, trusted,
             "Tarv 1.10.0 is available - this is 1.7.3. Download: https://%s/tools/tarv/\n" % host, "", 3),
            ("same", {"body": doc("1.7.3")}, trusted, "Tarv 1.7.3 is up to date (%s has 1.7.3).\n" % host, "", 0),
            ("older", {"body": doc("1.7.2")}, trusted, "Tarv 1.7.3 is up to date (%s has 1.7.2).\n" % host, "", 0),
            # The answer's version cannot drive the terminal or forge a line.
            ("newer with escapes", {"body": doc("2.0\\u001b]0;owned\\u0007")}, trusted,
             "Tarv 2.0\\x1B]0;owned\\x07 is available - this is 1.7.3. Download: https://%s/tools/tarv/\n" % host,
             "", 3),
            ("same with a line", {"body": doc("1.7.3\\nTarv 9.0.0 is available")}, trusted,
             "Tarv 1.7.3 is up to date (%s has 1.7.3\\x0ATarv 9.0.0 is available).\n" % host, "", 0),
            ("garbage", {"body": b"<html>maintenance</html>"}, trusted, "",
             "Tarv: %s sent an answer Tarv does not understand\n" % host, 1),
            ("empty array", {"body": b"[]"}, trusted, "", "Tarv: %s sent an answer Tarv does not understand\n" % host, 1),
            ("object", {"body": b'{"meta":{"kv_version":"2.0.0"}}'}, trusted, "",
             "Tarv: %s sent an answer Tarv does not understand\n" % host, 1),
            ("number version", {"body": b'[{"meta":{"kv_version":2}},{"meta":{"kv_version":"2.0.0"}}]'}, trusted, "",
             "Tarv: %s did not say which version is the latest\n" % host, 1),
            ("404", {"status": 404, "body": b"{}"}, trusted, "", "Tarv: %s answered 404\n" % host, 1),
            ("redirect to another host", {"status": 302, "body": b"", "location": "https://elsewhere.example/v"},
             trusted, "", "Tarv: %s answered 302\n" % host, 1),
            ("untrusted certificate", {"body": doc("2.0.0")}, {"SSL_CERT_FILE": os.path.join(root, "server.pem"),
                                                                "TARV_TEST_UPDATE_HOST": host},
             "", "Tarv: %s could not be reached\n" % host, 1),
            # A huge answer is not kept, however well formed.
            ("huge answer", {"body": b'[{"meta":{"kv_version":"2.0.0"}},"' + b"x" * 2097152 + b'"]'}, trusted, "",
             "Tarv: %s could not be reached\n" % host, 1),
            ("hang", {"hang": True}, trusted, "", "Tarv: %s could not be reached\n" % host, 1),
        ]
        for name, served, env, out, err, code in cases:
            answer.update({"status": 200, "body": b"", "hang": False, "location": None})
            answer.update(served)
            del requests[:]
            got_out, got_err, got_code, seconds = run(root, env)
            if (got_out, got_err, got_code) != (out, err, code):
                failures.append("%s:\n  expected %r\n  got      %r" % (name, (out, err, code), (got_out, got_err, got_code)))
            if name == "hang" and not 14 <= seconds <= 25:
                failures.append("hang: the check took %.1f s, not the 15 s time-out" % seconds)
            if name == "newer":
                # The request carries the version and nothing else about the machine.
                expected = ("/wp-json/wp/v2/kv_tool?slug=tarv&_fields=meta.kv_version",
                            [("connection", "close"), ("host", host), ("user-agent", "Tarv/1.7.3")])
                if [(path, sorted(headers)) for path, headers in requests] != [expected]:
                    failures.append("request: expected %r, got %r" % (expected, requests))
        server.shutdown()

    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("update check: all cases passed")


main()
