#include "platform/service_control.h"

namespace platform {

namespace {

class WindowsServiceControl : public ServiceControl {
 public:
  base::Result<bool> isService() override { return false; }
  base::Result<void> run(std::string_view, ServiceHandler&) override {
    return base::Error("not started by the service control manager");
  }
};

}  // namespace

ServiceControl& systemServiceControl() {
  static WindowsServiceControl control;
  return control;
}

}  // namespace platform
