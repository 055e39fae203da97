"""What every end-to-end suite shares: its cases and their checks, the run of
Brenlo with a data folder of its own, the stand-in tray host and the HTTPS
server a test points the program at. A runner adds its desktop's start and
imports only the case modules it runs."""
from harness.app import App, Context, DataFolder, app_pids, stop, timestamp
from harness.suite import Check, Skip, Suite, case, cases_in, check, eventually, poll
from harness.tls import TlsServer
from harness.tray import SYSTEM_PYTHON, TrayHost

__all__ = ["App", "Check", "Context", "DataFolder", "SYSTEM_PYTHON", "Skip", "Suite", "TlsServer", "TrayHost",
           "app_pids", "case", "cases_in", "check", "eventually", "poll", "stop", "timestamp"]
