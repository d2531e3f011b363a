/*
 * Maps an errno value to a word in one switch; related codes share a word, so EACCES and EPERM
 * both give "accessDenied", and an unlisted value keeps its number, as in "error110" for 110.
 */
#include "platform/error.h"

#include <cerrno>

namespace tarv::platform {

std::string ErrnoWord(int error) {
  switch (error) {
    case 0: return "ok";
    case ENOENT: return "notFound";
    case EACCES:
    case EPERM: return "accessDenied";
    case EEXIST: return "exists";
    case ENOTDIR: return "notFolder";
    case EISDIR: return "isFolder";
    case ELOOP: return "symbolicLink";
    case ENOSPC: return "diskFull";
    case EIO: return "ioError";
    case ENAMETOOLONG: return "nameTooLong";
    case EROFS: return "readOnly";
    case EMFILE:
    case ENFILE: return "tooManyFiles";
    case EFBIG: return "tooLarge";
    case EINVAL: return "invalid";
    default: return "error" + std::to_string(error);
  }
}

}  // namespace tarv::platform
