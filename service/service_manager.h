#pragma once

// The service manager behind the service control: systemd where it runs, the
// file-backed stand-in elsewhere. Both speak in the Windows error numbers
// and state numbers that the service control maps to its codes and words.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarv::net {

// The service manager's error numbers.
enum ServiceError : uint32_t {
  kServiceOk = 0,
  kAccessDenied = 5,
  kServiceAlreadyRunning = 1056,
  kInvalidServiceAccount = 1057,
  kServiceDoesNotExist = 1060,
  kServiceNotActive = 1062,
  kServiceSpecificError = 1066,
  kServiceLogonFailed = 1069,
  kServiceMarkedForDelete = 1072,
  kServiceExists = 1073,
  // The program lies where others than root may change it.
  kServiceProgramUnsafe = 1260,
};

// The state numbers.
enum ServiceState : int {
  kStateStopped = 1,
  kStateStartPending = 2,
  kStateStopPending = 3,
  kStateRunning = 4,
  kStatePaused = 7,
};

// The start types.
inline constexpr int kStartAuto = 2;

// What the service manager knows of one installed service.
struct ServiceRecord {
  int state = 0;  // 0 when the status could not be read
  int startType = 0;
  std::string account;
  std::string binaryPath;  // the command line as one text
  // Why a stopped service ended: its exit code (0 when it ended cleanly or
  // the manager does not know) and the reason it reported.
  uint32_t exitCode = 0;
  std::string reason;
};

// A service to create.
struct ServiceDefinition {
  std::string name;
  std::string displayName;
  std::string description;
  std::vector<std::string> command;  // the program and its arguments
  std::string account;               // empty: the system account
};

class ServiceManager {
 public:
  virtual ~ServiceManager() = default;
  // 0 when the manager may be used (and, with `create`, services created).
  virtual uint32_t Connect(bool create) = 0;
  virtual uint32_t Query(const std::string& name, ServiceRecord& record) = 0;
  virtual uint32_t Create(const ServiceDefinition& definition) = 0;
  virtual uint32_t Delete(const std::string& name) = 0;
  virtual uint32_t Start(const std::string& name) = 0;
  virtual uint32_t Stop(const std::string& name) = 0;
  // What the manager said about its last failure, when it said something.
  virtual std::string LastReason() const { return {}; }
};

// The one manager of this process, chosen at its first use:
// TARV_SERVICE_MANAGER=standin|systemd when set, else the stand-in whenever
// TARV_PLATFORM_ROOT is set or systemd is not process 1.
ServiceManager& ActiveServiceManager();
bool UsingSystemd();

std::unique_ptr<ServiceManager> MakeStandInManager(const std::string& folder);
std::unique_ptr<ServiceManager> MakeSystemdManager(const std::string& unitFolder);

// The stand-in's folder of records and status files: <platform root>/services,
// else /var/lib/tarv/services.
std::string StandInFolder();

// The command line as one text: each argument quoted when it holds a blank,
// a tab or a quote.
std::string JoinCommandLine(const std::vector<std::string>& args);
// The reverse of JoinCommandLine.
std::vector<std::string> SplitCommandLine(const std::string& text);

// The rule of both managers for a program that a service runs as root, or
// that root starts to switch to the service's account: one that others than
// root may change would run their code. True when root owns the program and
// every folder above it and no one else may write them; the program in
// `command` is then its real path, the file that was checked.
bool ProgramSafeForRoot(std::vector<std::string>& command);

// True for the two services' names, exactly; no other name reaches a manager.
bool IsKnownServiceName(const std::string& name);

// The unit file of a service for systemd.
std::string UnitFileName(const std::string& name);
std::string UnitFileText(const ServiceDefinition& definition);

// What the host of a service reports while it runs; the service's status as
// the manager shows it.
struct HostStatus {
  int state = kStateStopped;
  uint32_t win32ExitCode = 0;
  uint32_t serviceExitCode = 0;
  uint32_t checkPoint = 0;
  uint32_t waitHint = 0;
  std::string reason;  // why a start failed
};
void ReportHostStatus(const std::string& name, const HostStatus& status);
// The stand-in's part of it: the status file of the service.
void ReportStandInStatus(const std::string& name, const HostStatus& status);

// The environment variable that the manager sets for the program it starts
// as a service; its value is the service's name.
inline constexpr char kServiceHostVariable[] = "TARV_SERVICE_HOST";

}  // namespace tarv::net
