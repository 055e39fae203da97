"""An HTTPS server on 127.0.0.1 for the program to reach: the feedback
service, the update feed."""
import http.server
import os
import ssl
import subprocess
import threading


class TlsServer:
    """Serves with the given request handler class, in a thread of its own, under
    a certificate made for the run; the program trusts it through ca_file."""

    def __init__(self, folder, handler):
        self.ca_file = os.path.join(folder, "cert.pem")
        key_file = os.path.join(folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                        "-nodes", "-keyout", key_file, "-out", self.ca_file, "-days", "1", "-subj", "/CN=127.0.0.1",
                        "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(self.ca_file, key_file)
        self.server.socket = tls.wrap_socket(self.server.socket, server_side=True)
        self.url = f"https://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()
