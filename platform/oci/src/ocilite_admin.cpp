// The stand-in's administration functions (ocilite.h): databases and users.
#include <cstdio>
#include <cstring>

#include "oci_int.h"

namespace {

// Writes the outcome into msg only when a buffer with room is given: on failure "ORA-NNNNN: text",
// using the backend's own message if it set one and the stock text for rc otherwise, and on
// success an empty string. snprintf cuts the text to msglen. rc comes back unchanged, so each
// entry point can wrap its backend call in one expression.
int finish(int rc, const DlError& d, char* msg, size_t msglen) {
  if (msg && msglen) {
    if (rc) {
      std::string text = d.message[0] ? d.message : ocl::ora_text(rc);
      std::snprintf(msg, msglen, "ORA-%05d: %s", rc, text.c_str());
    } else {
      msg[0] = '\0';
    }
  }
  return rc;
}

// A null C string becomes an empty string, so a null argument reaches the backend as "" rather
// than being dereferenced.
std::string str(const char* s) { return s ? s : ""; }

// A database directory as the tool's user wrote it: ~ is the home directory
// here too (a quoted '~/x' reaches the tool as it is).
std::string dir_of(const char* s) { return ocl::be_expand_home(str(s)); }

}  // namespace

// C linkage and default visibility keep each entry point's name unmangled and exported from the
// shared library, even when the build hides other symbols.
#define OCILITE_API extern "C" __attribute__((visibility("default")))

OCILITE_API int ocilite_db_create(const char* dir, char* msg, size_t msglen) {
  DlError d;
  std::string note;
  const int rc = finish(ocl::be_db_create(dir_of(dir), &note, &d), d, msg, msglen);
  // On success the backend's note replaces the empty message that finish wrote.
  if (rc == 0 && msg && msglen) std::snprintf(msg, msglen, "%s", note.c_str());
  return rc;
}

OCILITE_API int ocilite_user_create(const char* dir, const char* user, const char* password,
                                    char* msg, size_t msglen) {
  DlError d;
  return finish(ocl::be_user_create(dir_of(dir), str(user), str(password), &d), d, msg, msglen);
}

OCILITE_API int ocilite_user_drop(const char* dir, const char* user, char* msg, size_t msglen) {
  DlError d;
  return finish(ocl::be_user_drop(dir_of(dir), str(user), &d), d, msg, msglen);
}

OCILITE_API int ocilite_user_password(const char* dir, const char* user, const char* password,
                                      char* msg, size_t msglen) {
  DlError d;
  return finish(ocl::be_user_password(dir_of(dir), str(user), str(password), &d), d, msg, msglen);
}

OCILITE_API int ocilite_user_flags(const char* dir, const char* user, int flags, char* msg,
                                   size_t msglen) {
  DlError d;
  return finish(ocl::be_user_flags(dir_of(dir), str(user), flags, &d), d, msg, msglen);
}

OCILITE_API int ocilite_user_list_msg(const char* dir, void (*fn)(void*, const char*, int), void* ctx, char* msg,
                                      size_t msglen) {
  DlError d;
  std::vector<ocl::BeUser> users;
  // A failure answers -1 rather than the Oracle code, because a non-negative answer is the user
  // count; fn is then never called, and the code and text reach the caller only through msg.
  if (finish(ocl::be_user_list(dir_of(dir), &users, &d), d, msg, msglen)) return -1;
  for (const auto& u : users)
    if (fn) fn(ctx, u.name.c_str(), u.flags);
  // The count is returned even when fn is null, so a caller can ask how many users there are
  // without a callback.
  return static_cast<int>(users.size());
}

OCILITE_API int ocilite_user_list(const char* dir, void (*fn)(void*, const char*, int), void* ctx) {
  // The same listing with no message buffer: finish writes nothing, and a failure is seen only as
  // -1.
  return ocilite_user_list_msg(dir, fn, ctx, nullptr, 0);
}

OCILITE_API int ocilite_user_grant(const char* dir, const char* user, const char* privilege, int grant,
                                   char* msg, size_t msglen) {
  DlError d;
  // Any nonzero grant grants the privilege; zero revokes it.
  return finish(ocl::be_sys_priv_set(dir_of(dir), str(user), str(privilege), grant != 0, &d), d, msg, msglen);
}
