#include "manifest/permissions.h"

namespace corvelant::manifest {

namespace {
// Admits every key with an empty scope until the real tables are in.
class OpenAuthority : public platform::PermissionAuthority {
 public:
  bool has_app_manifest() const override { return false; }
  platform::AclDecision resolve(std::string_view, const platform::RequestOrigin&, std::string_view,
                                std::string_view) const override {
    return {true, {}, {}};
  }
};
}  // namespace

platform::PermissionAuthorityPtr build_permission_authority() {
  return std::make_shared<OpenAuthority>();
}

}  // namespace corvelant::manifest
