"""Peers that hold a server without asking anything of it, for the outside
checks and the benchmarks: an agent that accepts and never answers, and slow
peers that send a head byte a second and connect again whenever closed."""
import selectors
import socket
import threading
import time


class SilentPeer:
    """Listens on a free loopback port, accepts every connection and never
    answers; `held` keeps the connections it accepted."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(256)
        self.port = self.sock.getsockname()[1]
        self.held = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                self.held.append(self.sock.accept()[0])
            except OSError:
                return

    def close(self):
        self.sock.close()
        for conn in self.held:
            conn.close()


def reconnecting_slow_peers(port, source, stop, count=300, connects=None, first=b"G"):
    """Keeps `count` connections from `source` to the port until `stop` is
    set: each sends `first` ("G", or a whole head that declares a body), then
    a byte a second, and is replaced by a new one as soon as the server
    answers or closes it. `connects`, a one-element list, counts the
    connections made."""
    selector = selectors.DefaultSelector()

    def open_one():
        try:
            sock = socket.socket()
            sock.setblocking(False)
            sock.bind((source, 0))
            sock.connect_ex(("127.0.0.1", port))
            selector.register(sock, selectors.EVENT_READ | selectors.EVENT_WRITE, [False])
            if connects is not None:
                connects[0] += 1
        except OSError:
            pass

    for _ in range(count):
        open_one()
    tick = time.monotonic()
    while not stop.is_set():
        for key, events in selector.select(0.05):
            sock, sent = key.fileobj, key.data
            if events & selectors.EVENT_WRITE and not sent[0]:
                try:
                    sock.send(first)
                    sent[0] = True
                    selector.modify(sock, selectors.EVENT_READ, sent)
                except OSError:
                    pass
                continue
            if events & selectors.EVENT_READ:
                # An answer or a close: come again at once.
                selector.unregister(sock)
                sock.close()
                open_one()
        if time.monotonic() - tick >= 1.0:
            tick = time.monotonic()
            for key in list(selector.get_map().values()):
                if key.data[0]:
                    try:
                        key.fileobj.send(b"x")
                    except OSError:
                        pass
    for key in list(selector.get_map().values()):
        key.fileobj.close()
