"""The checks of a scripted test: each prints as it is made, in the user's words when it
fails; finish ends the script with the summary or with a failing status."""
import sys


class Checks:
    def __init__(self):
        self.failures = []

    def __call__(self, ok, passed, failed=None):
        print(("ok: " + passed) if ok else ("FAIL: " + (failed or passed)), flush=True)
        if not ok:
            self.failures.append(failed or passed)
        return ok

    def finish(self, summary):
        if self.failures:
            print(f"{len(self.failures)} checks failed")
            sys.exit(1)
        print(summary)
