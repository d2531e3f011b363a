/*
 * Serves the certificate's JSON document and, on POST, renews the certificate first.
 */
#include "api/certificate_route.h"

#include "api/config_allowed.h"
#include "config/registry.h"
#include "net/server_certificate.h"
#include "net/tls_state.h"

namespace tarv::net {

std::string CertificateRoute() {
  return CertificateDocument(ReadCertificateInfo(), CanWriteSettings() && ConfigAllowed(), ServerThumbprint());
}

HttpResponse CertificateRequestRoute(const HttpRequest& request) {
  if (request.method != "POST") return JsonResponse(CertificateRoute());
  // Checked before the renewal, so a process without rights gets a clear 403 and changes nothing.
  if (!CanWriteSettings()) {
    return JsonErrorResponse(403, "noRights", "start Tarv as root to make a new certificate");
  }
  std::string thumbprint;
  std::string error;
  if (!RenewServerCertificate(thumbprint, error)) return JsonErrorResponse(500, "cert.failed", error);
  // Read afresh, so the answer describes the state after the renewal.
  return JsonResponse(CertificateRoute());
}

}  // namespace tarv::net
