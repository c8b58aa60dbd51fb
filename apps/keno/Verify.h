#pragma once

/// `keno verify --server-seed S --client-seed C --nonce N` (argv[1] is "verify"): prints the
/// draw and the commitment of S; returns the exit status.
int RunVerify(int argc, const char* const* argv);
