#include "gui_bindings/file_system_dir_access.h"

#include "main/driver_stub_calls.h"

void FileSystem_DirAccess::set_as_default() {
	DriverStubCalls::record("FileSystem_DirAccess::set_as_default");
}
