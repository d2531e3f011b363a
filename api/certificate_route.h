#pragma once

// /api/certificate: the machine certificate's document, and a new
// certificate on POST.

#include <string>

#include "net/http_message.h"

namespace tarv::net {

// The pretty document; "writable" only when this process may write the
// settings and the request may change configuration.
std::string CertificateRoute();

HttpResponse CertificateRequestRoute(const HttpRequest& request);

}  // namespace tarv::net
