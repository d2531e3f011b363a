"""The built echo server (http_echo) of the raw-socket checks, started in a
scratch platform root."""
import os
import resource
import subprocess
import tempfile


class Echo:
    """http_echo started with the given options, in a scratch platform root;
    descriptors, when given, bounds the files it may open."""

    def __init__(self, program, *options, descriptors=None):
        self.root = tempfile.TemporaryDirectory()
        env = dict(os.environ, TARV_PLATFORM_ROOT=self.root.name)
        limit = None
        if descriptors is not None:
            def limit():
                resource.setrlimit(resource.RLIMIT_NOFILE, (descriptors, descriptors))
        self.process = subprocess.Popen([program, "0", *options], stdout=subprocess.PIPE, env=env,
                                        preexec_fn=limit, text=True)
        self.port = int(self.process.stdout.readline().split()[1])

    def alive(self):
        return self.process.poll() is None

    def close(self):
        if self.alive():
            self.process.kill()
        self.process.wait()
        self.root.cleanup()
