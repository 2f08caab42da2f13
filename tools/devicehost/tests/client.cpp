// A client process of the device host for the tests:
//   devicehost_client set-gpio <command> <value>   SET of a GPIO block
//   devicehost_client get-gpio                     GET of the stored GPIO block, printed as
//                                                  "command=<n> value=<n> result=<n>"
// Exit status 0 when the request succeeded.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "com/ptr.h"
#include "ks/board_io.h"
#include "ks/device_host.h"
#include "ks/ks_proxy.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  auto channel = std::make_shared<zun::ks::DeviceHostChannel>(zun::ks::HostDevice::kCapture);
  auto filter = zun::com::Adopt(zun::ks::CreateKsFilter(channel));
  zun::com::ComPtr<IKsPropertySet> properties;
  if (FAILED(filter.As(&properties))) return 3;
  BOARDIO_GPIO_BLOCK block{};
  if (std::strcmp(argv[1], "set-gpio") == 0 && argc == 4) {
    block.Command = static_cast<ULONG>(std::strtoul(argv[2], nullptr, 0));
    block.Value = static_cast<ULONG>(std::strtoul(argv[3], nullptr, 0));
    return properties->Set(KSPROPSETID_BoardIo, KSPROPERTY_BOARDIO_GPIO, &block, sizeof(block), &block,
                           sizeof(block)) == S_OK
               ? 0
               : 1;
  }
  if (std::strcmp(argv[1], "get-gpio") == 0) {
    DWORD returned = 0;
    if (properties->Get(KSPROPSETID_BoardIo, KSPROPERTY_BOARDIO_GPIO, &block, sizeof(block), &block, sizeof(block),
                        &returned) != S_OK) {
      return 1;
    }
    std::printf("command=%lu value=%lu result=%lu\n", static_cast<unsigned long>(block.Command),
                static_cast<unsigned long>(block.Value), static_cast<unsigned long>(block.Result));
    return 0;
  }
  return 2;
}
