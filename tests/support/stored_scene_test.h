#ifndef TESTS_SUPPORT_STORED_SCENE_TEST_H
#define TESTS_SUPPORT_STORED_SCENE_TEST_H

#include <memory>

#include "drivers/libc/dir_access_dirent.h"
#include "drivers/libc/file_access_posix.h"
#include "main/main.h"
#include "os/path_translate.h"
#include "support/draw_recorder.h"
#include "support/sql_object_store.h"
#include "support/temp_dir.h"

// Stored engine objects round a recorded scene (so that nodes that draw
// are made whole): the POSIX file and directory drivers without path
// translation, a fresh directory, an SQL object store in it and the
// engine's types registered. The store is not made the registry's: each
// test chooses where its saves and loads go. The previous file hooks come
// back afterwards.
class StoredSceneTest : public RecordedSceneTest {
	FileAccess *(*saved_file)() = nullptr;
	DirAccess *(*saved_dir)() = nullptr;
	PathTranslateFunc saved_translate = nullptr;

protected:
	TempDir dir;
	std::unique_ptr<SqlObjectStore> objects;

	void SetUp() override {
		RecordedSceneTest::SetUp();
		saved_file = FileAccess::create_func;
		saved_dir = DirAccess::instance_func;
		saved_translate = path_translate_func;
		path_translate_func = nullptr;
		FileAccessPosix::set_as_default();
		DirAccessDirent::set_as_default();
		objects.reset(new SqlObjectStore(dir / "objects.db"));
		Main::register_engine_types();
	}
	void TearDown() override {
		persist->set_db(nullptr);
		objects.reset();
		FileAccess::create_func = saved_file;
		DirAccess::instance_func = saved_dir;
		path_translate_func = saved_translate;
		RecordedSceneTest::TearDown();
	}
};

#endif
