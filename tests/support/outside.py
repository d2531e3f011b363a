"""What the outside checks share: failure bookkeeping, a free loopback port,
requests with curl as the API's users make them, waiting for a started
role to answer, starting a role over TLS with its own platform root and key
store, an impostor with a certificate of its own, and stand-in agents. Each check puts its
own folder's parent on sys.path and imports this module."""
import datetime
import http.server
import json
import os
import random
import re
import shutil
import signal
import socket
import ssl
import subprocess
import threading
import time

FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
    return condition


def expect(name, condition, detail=""):
    check(condition, "%s %s" % (name, detail))


def finish():
    """Prints each failure; the check's exit status."""
    for failure in FAILURES:
        print("FAIL:", failure)
    return 1 if FAILURES else 0


def status_kib(pid, field):
    """A memory figure of /proc/PID/status in KiB: "VmRSS" now, "VmHWM" the peak."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def free_port():
    """A port nothing listens on, for a role to bind a moment later. It is
    taken below the range the kernel hands to outgoing connections, so that
    no client socket of a check running beside this one takes it first, and
    at random, so that checks side by side rarely choose the same."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            below = int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        below = 32768
    chooser = random.SystemRandom()
    for _ in range(100):
        port = chooser.randrange(max(1024, below - 12000), below) if below > 2048 else 0
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
            return s.getsockname()[1]
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def request(url, method="GET", key=None, body=None, content_type="application/json", timeout=60, extra=(),
            headers_out=None):
    """Status, body (bytes) and content type of one curl request; status 0
    when nothing answered. The key goes in the token header, the body on
    curl's standard input, the response headers to headers_out."""
    args = ["curl", "-s", "-S", "--max-time", str(timeout), "-X", method, "-o", "-",
            "-w", "\n%{http_code}\n%{content_type}", "-D", headers_out or "/dev/null", *extra]
    if key:
        args += ["-H", "x-tarv-token: " + key]
    if body is not None:
        args += ["-H", "Content-Type: " + content_type, "--data-binary", "@-"]
        body = body.encode() if isinstance(body, str) else body
    done = subprocess.run(args + [url], input=body, capture_output=True, timeout=timeout + 30)
    answer, status, kind = (b"\n\n" + done.stdout).rsplit(b"\n", 2)
    return int(status or 0), answer[2:], kind.decode()


def api(port, method, path, body=None, key=None, timeout=60, headers_out=None):
    """request() to a role listening without TLS on 127.0.0.1."""
    return request("http://127.0.0.1:%d%s" % (port, path), method, key, body, timeout=timeout,
                   headers_out=headers_out)


def hello(port, tls=True):
    """The role's /api/hello document, or None while nothing answers."""
    scheme = "https" if tls else "http"
    status, body, _ = request("%s://127.0.0.1:%d/api/hello" % (scheme, port), timeout=5, extra=["-k"])
    try:
        return json.loads(body) if status == 200 else None
    except ValueError:
        return None


def wait_for(probe, seconds=20):
    """The first true value of probe() within the time, else its last value."""
    end = time.time() + seconds
    while time.time() < end:
        value = probe()
        if value:
            return value
        time.sleep(0.1)
    return probe()


def role_environment(work, name):
    """The environment of one tarv process with a platform root and a key store of its own."""
    keys = os.path.join(work, name + "-keys")
    os.makedirs(keys, mode=0o700)
    return dict(os.environ, TARV_PLATFORM_ROOT=os.path.join(work, name + "-root"),
                TARV_KEYS=os.path.join(keys, "keys.json"), TARV_IIS_CONFIG=os.path.join(work, "no-iis.config"))


def paired_key_store(work, keys):
    """A key store as pairing leaves it on a server, each agent key naming its machine (keys:
    machine to key); its path, for TARV_KEYS."""
    folder = os.path.join(work, "keys")
    os.makedirs(folder, mode=0o700)
    path = os.path.join(folder, "keys.json")
    fd = os.open(path, os.O_CREAT | os.O_WRONLY | os.O_EXCL, 0o600)
    with os.fdopen(fd, "w") as f:
        json.dump({"agents": [{"address": m + "-paired", "key": k, "thumbprint": "", "machine": m}
                              for m, k in keys.items()]}, f)
    return path


def certificate_of(env):
    """Where a role with that environment writes its machine certificate."""
    return os.path.join(env["TARV_PLATFORM_ROOT"], "var", "lib", "tarv", "certs", "Tarv.pem")


def thumbprint(pem):
    """The certificate's SHA-1 fingerprint as tarv writes it; empty when there is none."""
    out = subprocess.run(["openssl", "x509", "-in", pem, "-noout", "-fingerprint", "-sha1"],
                         capture_output=True, text=True).stdout
    return out.strip().split("=", 1)[1].replace(":", "").upper() if "=" in out else ""


def start_role(tarv, env, *args, tls=True):
    """Port and process of `tarv ARGS` on a free loopback port, once it answers (over TLS with its
    certificate written, unless tls is False); its standard error is kept for stop_role."""
    port = free_port()
    process = subprocess.Popen([tarv, *args, "--bind", "127.0.0.1", "--port", str(port)], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wait_for(lambda: (not tls or os.path.exists(certificate_of(env))) and hello(port, tls) is not None, 30)
    return port, process


def stop_role(process):
    """The exit code and standard error of a role stopped as a service manager stops it."""
    process.send_signal(signal.SIGTERM)
    code = process.wait(timeout=60)
    return code, process.stderr.read().decode(errors="replace")


def failure_text(text):
    """What a failed process's standard error shows: a sanitizer's report from
    its first line, where the cause stands, else the last lines."""
    found = re.search(r"==\d+==ERROR: \w+Sanitizer|runtime error:", text)
    return text[found.start():found.start() + 6000] if found else repr(text[-300:])


def stop_roles(processes):
    """Stops each role as stop_role() does, counting a failure for each that
    does not exit with 0; their standard errors, in order."""
    errors = []
    for process in processes:
        code, text = stop_role(process)
        check(code == 0, "a process stops with 0, not %d: %s" % (code, failure_text(text)))
        errors.append(text)
    return errors


def end_roles(processes, work):
    """Kills the roles a check left running and removes its scratch folder."""
    for process in processes:
        process.kill()
        process.wait()
    shutil.rmtree(work, ignore_errors=True)


def trusted_base(env, port):
    """The base URL by the certificate's own name and curl's arguments that trust only that
    certificate, as an agent that pinned it reaches the role."""
    certificate = certificate_of(env)
    name = subprocess.run(["openssl", "x509", "-in", certificate, "-noout", "-subject", "-nameopt", "multiline"],
                          capture_output=True, text=True).stdout
    common = [line.split("=", 1)[1].strip() for line in name.splitlines() if "commonName" in line][0]
    return "https://%s:%d" % (common, port), ["--cacert", certificate, "--resolve", "%s:%d:127.0.0.1" % (common, port)]


class Impostor:
    """A TLS server with a certificate of its own that records what reaches it."""

    def __init__(self, work):
        cert = os.path.join(work, "impostor.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", cert, "-out", cert,
                        "-days", "2", "-subj", "/CN=impostor"], check=True, capture_output=True)
        self.received = b""
        self.connections = 0
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(cert)
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.connections += 1
            try:
                with self.context.wrap_socket(connection, server_side=True) as tls:
                    tls.settimeout(5)
                    while data := tls.recv(65536):
                        self.received += data
            except (OSError, ssl.SSLError):
                pass


class StandIn:
    """An agent's stand-in over plain HTTP, or over TLS with a certificate of its own: it answers
    paths from `answers` (404 otherwise) and records (path, key) of every request it reads."""

    def __init__(self, work, name, tls, answers):
        self.seen = []
        stand_in = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                stand_in.seen.append((self.path, self.headers.get("x-tarv-token", "")))
                body = answers.get(self.path.split("?")[0])
                data = json.dumps(body if body is not None else {"error": "noSuchRoute"}).encode()
                self.send_response(200 if body is not None else 404)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            do_POST = do_PUT = do_GET

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        if tls:
            cert = os.path.join(work, name + ".pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", cert, "-out",
                            cert, "-days", "2", "-subj", "/CN=" + name], check=True, capture_output=True)
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(cert)
            self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
            self.print = thumbprint(cert)
        self.address = "127.0.0.1:%d" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def keys(self):
        return [key for _, key in self.seen if key]

    def paths(self):
        return [path for path, _ in self.seen]


def waited(what, probe, seconds=300):
    """wait_for() that counts a failure when no true value comes within the time.
    The time bounds a hang, not the machine's speed: a sanitizer build on a
    machine with every core busy takes minutes over a round that a quiet one
    ends in seconds, and a true value ends the wait at once."""
    value = wait_for(probe, seconds)
    check(value, "timed out waiting for " + what)
    return value


def pinned_noon():
    """Noon (UTC) of today, as a datetime. A check that involves a day, a round
    or a deadline starts its roles' clock there (TARV_TEST_CLOCK=int(...timestamp())) and
    writes its logs against it: its hour of logs never spans midnight, its
    reviews' days do not turn into yesterday while it runs, and the year stays
    the one the browser's clock shows."""
    return datetime.datetime.now(datetime.timezone.utc).replace(hour=12, minute=0, second=0, microsecond=0)


def write_hour_log(path, now, status_of):
    """An hour of W3C lines up to the minute `now`, 20 a minute; status_of(minutes back, line of
    the minute) gives each line's status."""
    with open(path, "w") as f:
        f.write("#Software: Microsoft Internet Information Services 10.0\n#Version: 1.0\n")
        f.write("#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip "
                "cs(User-Agent) sc-status sc-substatus sc-win32-status time-taken\n")
        for back in range(59, -1, -1):
            minute = now - datetime.timedelta(minutes=back)
            for i in range(20):
                f.write("%s %s 10.0.0.1 GET /page%d - 443 - 10.1.1.%d Mozilla/5.0 %d 0 0 %d\n" % (
                    minute.strftime("%Y-%m-%d"), (minute + datetime.timedelta(seconds=i)).strftime("%H:%M:%S"),
                    i, i + 1, status_of(back, i), 20 + i))


def localhost_ca(work, name):
    """A test CA and a certificate for localhost signed by it, made in `work`: the CA file (for
    SSL_CERT_FILE), the certificate and its key. `name` names the CA and the certificate's files."""
    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True, cwd=work)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=%s Test CA" % name)
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr", "-subj",
            "/CN=localhost")
    with open(os.path.join(work, name + ".ext"), "w") as f:
        f.write("subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
            name + ".pem", "-days", "2", "-extfile", name + ".ext")
    return [os.path.join(work, f) for f in ("ca.pem", name + ".pem", name + ".key")]


def receive_datagrams(sock, into):
    """Appends each datagram the socket receives to `into`, as text, until the socket is closed."""
    while True:
        try:
            data, _ = sock.recvfrom(65536)
        except OSError:
            return
        into.append(data.decode("utf-8", "replace"))
