#!/usr/bin/env python3
"""The built echo server against peers that try to end or hold it, from outside:
TLS peers that hang up early (a hello then a reset, a request whose answer is
never read), trickled bodies, and more connections than the process may open
descriptors. After each, a normal request is answered at once.
Usage: hostile_peers_check.py HTTP_ECHO"""
import socket
import ssl
import struct
import sys
import time

import echo_server

ECHO = sys.argv[1]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def Echo(*options, descriptors=None):
    return echo_server.Echo(ECHO, *options, descriptors=descriptors)


def reset(sock):
    """Closes with a reset rather than an orderly end."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def tls_context():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return context


def client_hello():
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    handshake = tls_context().wrap_bio(incoming, outgoing)
    try:
        handshake.do_handshake()
    except ssl.SSLWantReadError:
        pass
    return outgoing.read()


def request(port, secure, timeout=3.0):
    """A normal request; (status line, seconds) or (error text, seconds)."""
    start = time.monotonic()
    try:
        sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        if secure:
            sock = tls_context().wrap_socket(sock)
        sock.sendall(b"GET /normal HTTP/1.1\r\n\r\n")
        answer = b""
        while True:
            piece = sock.recv(65536)
            if not piece:
                break
            answer += piece
        sock.close()
        return answer.split(b"\r\n", 1)[0].decode(), time.monotonic() - start
    except OSError as error:
        return str(error), time.monotonic() - start


def tls_peers_that_hang_up():
    echo = Echo("--tls")
    try:
        hello = client_hello()
        for _ in range(30):
            sock = socket.create_connection(("127.0.0.1", echo.port))
            sock.sendall(hello)
            reset(sock)
        body = b"x" * 2_000_000
        for _ in range(5):
            sock = tls_context().wrap_socket(socket.create_connection(("127.0.0.1", echo.port)))
            sock.sendall(b"POST /big HTTP/1.1\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
            sock.recv(100)
            reset(sock)
        time.sleep(0.5)
        check(echo.alive(), "the TLS server outlives peers that hang up early")
        status, _ = request(echo.port, True)
        check(status == "HTTP/1.1 200 OK", "a TLS request after the hang-ups is answered: " + status)
    finally:
        echo.close()


def trickled_body():
    echo = Echo("--limit", "bodyDeadlineMillis=1000", "--limit", "minimumBytesPerSecond=1000")
    try:
        sock = socket.create_connection(("127.0.0.1", echo.port))
        sock.sendall(b"POST /slow HTTP/1.1\r\nContent-Length: 100000\r\n\r\n")
        start = time.monotonic()
        closed = False
        while not closed and time.monotonic() - start < 6:
            try:
                sock.sendall(b"b")
                sock.settimeout(0.2)
                closed = sock.recv(100) == b""
            except socket.timeout:
                pass
            except OSError:
                closed = True
        took = time.monotonic() - start
        check(closed and took < 3, "a body trickled below the minimum rate is closed soon (%.1f s)" % took)
    finally:
        echo.close()


def more_connections_than_descriptors():
    echo = Echo(descriptors=64)
    try:
        held = []
        for _ in range(100):
            sock = socket.create_connection(("127.0.0.1", echo.port))
            sock.sendall(b"GET /slow HTTP/1.1\r\nX-Pad: ")
            held.append(sock)
        # Once the unfinished heads have had their first second, a newcomer
        # takes the place of the oldest.
        time.sleep(1.2)
        status, took = request(echo.port, False)
        check(status == "HTTP/1.1 200 OK" and took < 2,
              "with 64 descriptors and 100 unfinished heads a request is answered: %s in %.1f s"
              % (status, took))
        for sock in held:
            sock.close()
    finally:
        echo.close()


tls_peers_that_hang_up()
trickled_body()
more_connections_than_descriptors()
sys.exit(1 if failures else 0)
