#pragma once

// "-install" and "-uninstall": the configuration ConfigFile names registered as, or removed
// from, the system's services. The settings are read without applying the role, so nothing of
// a running instance (cluster address, service list, sockets) is touched. The outcome is shown
// ("Duplanexis <SID> install: SUCCESS" or "... FAILD !!!"), printed and logged.
namespace ServiceRegistration {

// Returns the program's exit code: 0 on success, modACC::kExitServiceCommandFailed otherwise.
int run(bool install);

}  // namespace ServiceRegistration
