// What a host's driver looks at after each call of the filter, shared by the
// session (fw3host/session.cpp) and the page reader
// (fw3host/document_reader.cpp): a sink that threw, a file that could not be
// read, tables too large, damage the translator saw, a reach past the file's
// end. Each is thrown as the Error the callers document.
#pragma once

#include <exception>
#include <string>

#include "fw3host/errors.h"
#include "fw3host/host_file.h"
#include "fw3host/session.h"
#include "fw3host/translator.h"

namespace fw3::host {

[[noreturn]] inline void Damaged(const std::string &why) {
    throw Error(Error::Kind::kDamaged, "damaged document: " + why);
}

// A file that could not be read is reported as such, before anything the
// filter made of the bytes it did not get.
inline void CheckRead(const InputFile &input) {
    if (input.state().failure != 0) throw Error(Error::Kind::kInput, input.FailureMessage());
}

inline void CheckAfterCall(Translator &t, const InputFile &input, const SessionLimits &limits) {
    t.Sync();
    if (t.error) std::rethrow_exception(t.error);
    CheckRead(input);
    if (!t.tooLarge.empty()) throw Error(Error::Kind::kTooLarge, t.tooLarge);
    if (!t.damage.empty()) Damaged(t.damage);
    if (limits.refuseBeyondEnd && input.state().beyondEnd)
        Damaged("it refers to data beyond the end of the file (truncated?)");
}

}  // namespace fw3::host
