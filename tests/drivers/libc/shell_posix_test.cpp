#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "drivers/libc/shell_posix.h"
#include "support/temp_dir.h"

namespace {

// Sets or unsets an environment variable for one scope.
class EnvVar {
	std::string name;
	std::optional<std::string> saved;

public:
	EnvVar(const char *p_name, const char *p_value) :
			name(p_name) {
		if (const char *v = getenv(p_name)) {
			saved = v;
		}
		if (p_value) {
			setenv(p_name, p_value, 1);
		} else {
			unsetenv(p_name);
		}
	}
	~EnvVar() {
		if (saved) {
			setenv(name.c_str(), saved->c_str(), 1);
		} else {
			unsetenv(name.c_str());
		}
	}
};

// A "kfmclient" first in PATH that writes each of its arguments on a line of
// its own into a log file.
class ShellPosixTest : public ::testing::Test {
protected:
	TempDir dir;
	std::string log;
	std::optional<EnvVar> path;

	void SetUp() override {
		log = dir / "log";
		std::string script = dir / "kfmclient";
		{
			std::ofstream out(script);
			out << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log << "'; done\n";
		}
		chmod(script.c_str(), 0755);
		std::string p = dir.str() + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
		path.emplace("PATH", p.c_str());
	}
	void TearDown() override { path.reset(); }

	bool ran() const { return std::filesystem::exists(log); }
	std::string logged() const {
		auto b = TempDir::read(log);
		return std::string(b.begin(), b.end());
	}
};

} // namespace

TEST_F(ShellPosixTest, RegistersAsSingleton) {
	ShellPosix shell;
	EXPECT_EQ(Shell::get_singleton(), &shell);
}

// A shell made later (a script's) becomes the singleton; when it goes, the
// one it replaced is the singleton again, in whatever order they go.
TEST_F(ShellPosixTest, ADestroyedShellGivesTheSingletonBack) {
	ShellPosix platform;
	{
		auto *a = new ShellPosix;
		EXPECT_EQ(Shell::get_singleton(), a);
		delete a;
	}
	EXPECT_EQ(Shell::get_singleton(), &platform);

	auto *a = new ShellPosix;
	auto *b = new ShellPosix;
	EXPECT_EQ(Shell::get_singleton(), b);
	delete a; // not the singleton: b now falls back to the platform shell
	EXPECT_EQ(Shell::get_singleton(), b);
	delete b;
	EXPECT_EQ(Shell::get_singleton(), &platform);
}

TEST_F(ShellPosixTest, RunsKfmclientUnderKdeWithTheArgumentIntact) {
	EnvVar gnome("GNOME_DESKTOP_SESSION_ID", nullptr);
	EnvVar kde("KDEDIR", "/usr");
	ShellPosix shell;
	// Blanks, quotes and shell syntax must reach the program as one argument
	// and run nothing else.
	std::string marker = dir / "injected";
	std::string arg = "a b'c\"d; touch " + marker + " $(touch " + marker + ") `x` \\";
	shell.execute(String::utf8(arg.c_str()));
	ASSERT_TRUE(ran());
	EXPECT_EQ(logged(), "exec\n" + arg + "\n");
	EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(ShellPosixTest, PassesUtf8) {
	EnvVar gnome("GNOME_DESKTOP_SESSION_ID", nullptr);
	EnvVar kde("KDEDIR", "/usr");
	ShellPosix shell;
	String s;
	s += (String::CharType)0xE9; // é
	s += "t";
	shell.execute(s);
	EXPECT_EQ(logged(), "exec\n\xC3\xA9t\n");
}

TEST_F(ShellPosixTest, StartsNothingOutsideKde) {
	struct Case {
		const char *gnome;
		const char *kde;
	};
	const Case cases[] = {
		{ "1", "/usr" }, // GNOME wins even when KDE is set
		{ "1", nullptr },
		{ nullptr, nullptr },
	};
	for (const Case &c : cases) {
		EnvVar gnome("GNOME_DESKTOP_SESSION_ID", c.gnome);
		EnvVar kde("KDEDIR", c.kde);
		ShellPosix shell;
		shell.execute("file:///tmp/x");
		EXPECT_FALSE(ran()) << (c.gnome ? "gnome " : "") << (c.kde ? "kde" : "");
	}
}

TEST_F(ShellPosixTest, MissingProgramIsHarmless) {
	EnvVar gnome("GNOME_DESKTOP_SESSION_ID", nullptr);
	EnvVar kde("KDEDIR", "/usr");
	EnvVar empty_path("PATH", (dir / "nowhere").c_str());
	ShellPosix shell;
	shell.execute("x");
	EXPECT_FALSE(ran());
}

TEST(ShellPosix, ClipboardIsNotConnected) {
	ShellPosix shell;
	shell.clipput("copied");
	EXPECT_TRUE(shell.clipget().empty());
	EXPECT_EQ(Shell::get_singleton(), &shell);
}

TEST(Shell, GoneWithItsObject) {
	{
		ShellPosix shell;
		EXPECT_EQ(Shell::get_singleton(), &shell);
	}
	EXPECT_EQ(Shell::get_singleton(), nullptr);
}
