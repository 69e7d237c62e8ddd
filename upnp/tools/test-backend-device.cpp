// A media backend for trying the discovery library out, built on the SDK's
// device API: a root device whose service is of the given type, its
// description and its connection-information document served by the SDK's
// web server.
// usage: test-backend-device WEBROOT UDN SERVICE_TYPE HOST USERNAME NAME
// Prints "ready URL" once advertised; each "alive" line on standard input
// repeats the advertisement, a "vanish" line ends it at once without a
// byebye (a crash, a power cut); at end of input it says byebye and exits.
#include <glib.h>
#include <glib/gstdio.h>
#include <upnp/upnp.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

void write_file(const std::string& dir, const char* name, const std::string& text) {
  gchar* path = g_build_filename(dir.c_str(), name, nullptr);
  GError* error = nullptr;
  if (!g_file_set_contents(path, text.c_str(), -1, &error)) g_error("%s", error->message);
  g_free(path);
}

void check(int result, const char* call) {
  if (result != UPNP_E_SUCCESS) g_error("%s: %d", call, result);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: test-backend-device WEBROOT UDN SERVICE_TYPE HOST USERNAME NAME\n");
    return 2;
  }
  const std::string webroot = argv[1], udn = argv[2], service = argv[3], host = argv[4], username = argv[5],
                    name = argv[6];
  write_file(webroot, "desc.xml",
             "<?xml version=\"1.0\"?>\n"
             "<root xmlns=\"urn:schemas-upnp-org:device-1-0\">\n"
             "<specVersion><major>1</major><minor>0</minor></specVersion>\n"
             "<device><deviceType>urn:tamsel-vennic-org:device:MediaBackend:1</deviceType>\n"
             "<friendlyName>" + name + "</friendlyName><manufacturer>tests</manufacturer>\n"
             "<modelName>test backend</modelName><UDN>" + udn + "</UDN>\n"
             "<serviceList><service><serviceType>" + service + "</serviceType>\n"
             "<serviceId>urn:tamsel-vennic-org:serviceId:Backend</serviceId>\n"
             "<SCPDURL>/scpd.xml</SCPDURL><controlURL>/control</controlURL>"
             "<eventSubURL>/event</eventSubURL></service></serviceList></device></root>\n");
  write_file(webroot, "scpd.xml",
             "<?xml version=\"1.0\"?>\n<scpd xmlns=\"urn:schemas-upnp-org:service-1-0\">"
             "<specVersion><major>1</major><minor>0</minor></specVersion></scpd>\n");
  const std::string tamsel = webroot + "/Tamsel";
  g_mkdir_with_parents(tamsel.c_str(), 0755);
  write_file(tamsel, "GetConnectionInfo",
             "<?xml version=\"1.0\"?>\n<ConnectionInfo><Host>" + host + "</Host><UserName>" + username +
                 "</UserName><Password>secret</Password><Name>" + name + "</Name></ConnectionInfo>\n");

  check(UpnpInit(nullptr, 0), "UpnpInit");
  UpnpSetWebServerRootDir(webroot.c_str());
  const std::string url = "http://" + std::string(UpnpGetServerIpAddress()) + ":" +
                          std::to_string(UpnpGetServerPort()) + "/desc.xml";
  UpnpDevice_Handle handle = 0;
  check(UpnpRegisterRootDevice(url.c_str(), [](Upnp_EventType, const void*, void*) { return 0; }, nullptr, &handle),
        "UpnpRegisterRootDevice");
  check(UpnpSendAdvertisement(handle, 1800), "UpnpSendAdvertisement");
  std::cout << "ready " << url << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    if (line.rfind("alive", 0) == 0) UpnpSendAdvertisement(handle, 1800);
    if (line.rfind("vanish", 0) == 0) std::_Exit(0);
  }
  UpnpUnRegisterRootDevice(handle);
  UpnpFinish();
  return 0;
}
