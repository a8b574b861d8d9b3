/*
 * Checks how ImageLoader picks among registered loaders, who frees the file object, and what
 * happens when the registry is full. Test bodies run inside in_child: they register loaders by
 * pointer, call load_image and inspect what came back. The fixture makes FileAccess hand out
 * CountedFile objects, so two counters tell whether the registry made a file of its own and freed
 * it. FakeLoader records who was asked and with which file, while the last test puts the real PNG
 * loader through the same path.
 */
#include <gtest/gtest.h>

#include "fileio/image_loader.h"
#include "fileio/image_loader_png.h"
#include "os/file_access.h"
#include "png_test_support.h"
#include "support/error_capture.h"

using namespace fileio_test;

namespace {

// Counts the file objects alive, to see that the registry frees its own.
int live_files = 0;
// Only grows, unlike live_files, so a test sets it to 0 just before the call whose file creations
// it counts.
int made_files = 0;

class CountedFile : public FileAccessPosix {
public:
	CountedFile() {
		live_files++;
		made_files++;
	}
	~CountedFile() override { live_files--; }
};

FileAccess *create_counted() {
	return memnew(CountedFile);
}

// Answers a fixed result and notes the order in which it was asked.
class FakeLoader : public ImageFormatLoader {
public:
	Error answer;
	int tag;
	std::vector<int> *asked;
	// Kept to compare addresses only: a file made by the registry is already destroyed when
	// load_image returns.
	FileAccess *last_file = nullptr;

	FakeLoader(Error p_answer, int p_tag, std::vector<int> *p_asked) :
			answer(p_answer), tag(p_tag), asked(p_asked) {}

	Error load_image(String, Image *, FileAccess *p_file) override {
		asked->push_back(tag);
		last_file = p_file;
		return answer;
	}
};

class ImageLoaderTest : public FileTest {
protected:
	// CountedFile derives from the POSIX driver, so paths still open real files while being
	// counted.
	void SetUp() override { FileAccess::create_func = create_counted; }
	void TearDown() override { FileAccessPosix::set_as_default(); }
};

TEST_F(ImageLoaderTest, NoLoaderMeansUnrecognized) {
	in_child([&] {
		made_files = 0;
		Image image;
		ErrorCapture cap;
		EXPECT_EQ(ImageLoader::load_image(str(dir / "a.png"), &image), ERR_FILE_UNRECOGNIZED);
		// The file object is made even though no loader is registered, and it is freed again.
		EXPECT_EQ(made_files, 1);
		EXPECT_EQ(live_files, 0);
		EXPECT_EQ(cap.count(), 0u);
		EXPECT_EQ(ImageLoader::open_image(str(dir / "a.png")), nullptr);
	});
}

TEST_F(ImageLoaderTest, FirstRecognisingLoaderAnswers) {
	in_child([&] {
		std::vector<int> asked;
		FakeLoader a(ERR_FILE_UNRECOGNIZED, 1, &asked);
		FakeLoader b(ERR_FILE_CORRUPT, 2, &asked);
		FakeLoader c(OK, 3, &asked);
		ImageLoader::add_image_format_loader(&a);
		ImageLoader::add_image_format_loader(&b);
		ImageLoader::add_image_format_loader(&c);

		Image image;
		made_files = 0;
		EXPECT_EQ(ImageLoader::load_image(str("x"), &image), ERR_FILE_CORRUPT);
		// Only ERR_FILE_UNRECOGNIZED passes the file on. ERR_FILE_CORRUPT from b counts as an
		// answer, so c is not asked although it would return OK.
		EXPECT_EQ(asked, (std::vector<int>{ 1, 2 }));
		EXPECT_EQ(a.last_file, b.last_file);
		EXPECT_EQ(made_files, 1);
		EXPECT_EQ(live_files, 0);

		// A given file object is used and left to its owner.
		asked.clear();
		// Constructing own raises both counters, so made_files is reset after it; the 1 expected
		// in live_files below is own itself.
		CountedFile own;
		made_files = 0;
		EXPECT_EQ(ImageLoader::load_image(str("x"), &image, &own), ERR_FILE_CORRUPT);
		EXPECT_EQ(b.last_file, &own);
		EXPECT_EQ(made_files, 0);
		EXPECT_EQ(live_files, 1);
	});
}

TEST_F(ImageLoaderTest, NinthLoaderIsRefused) {
	in_child([&] {
		std::vector<int> asked;
		std::vector<FakeLoader *> loaders;
		for (int i = 0; i < 9; i++) {
			loaders.push_back(new FakeLoader(ERR_FILE_UNRECOGNIZED, i, &asked));
		}
		ErrorCapture cap;
		for (int i = 0; i < 8; i++) {
			ImageLoader::add_image_format_loader(loaders[i]);
		}
		EXPECT_EQ(cap.count(), 0u);
		ImageLoader::add_image_format_loader(loaders[8]);
		EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' loader_count >=MAX_LOADERS ' failed." });
		EXPECT_EQ(cap.reports()[0].file, "fileio/image_loader.cpp");

		Image image;
		EXPECT_EQ(ImageLoader::load_image(str("x"), &image), ERR_FILE_UNRECOGNIZED);
		// Tag 8 is absent: the refused loader was not stored, and the first eight are asked in the
		// order they were added.
		EXPECT_EQ(asked, (std::vector<int>{ 0, 1, 2, 3, 4, 5, 6, 7 }));
		// Freed only after the last load, which still calls through the registered pointers.
		for (FakeLoader *l : loaders) {
			delete l;
		}
	});
}

// The PNG loader never answers ERR_FILE_UNRECOGNIZED: loaders after it are
// not asked.
TEST_F(ImageLoaderTest, PNGLoaderThroughTheRegistry) {
	REQUIRE_TOOL("convert");
	Bytes pixels = test_pixels(5, 4, 3);
	ASSERT_TRUE(convert_to_png(dir, "r.png", pixels, 5, 4, "rgb", 2));
	write_file(dir / "text.txt", Bytes{ 'h', 'i' });
	in_child([&] {
		ImageLoader_PNG png;
		std::vector<int> asked;
		FakeLoader after(OK, 1, &asked);
		ImageLoader::add_image_format_loader(&png);
		ImageLoader::add_image_format_loader(&after);

		Image image;
		EXPECT_EQ(ImageLoader::load_image(str(dir / "r.png"), &image), OK);
		EXPECT_EQ(image_bytes(image), pixels);
		EXPECT_EQ(live_files, 0);

		ErrorCapture cap;
		EXPECT_EQ(ImageLoader::load_image(str(dir / "text.txt"), &image), ERR_FILE_CORRUPT);
		EXPECT_TRUE(asked.empty());
		EXPECT_EQ(live_files, 0);

		// Bytes in memory, through a memory file and an empty path.
		FileAccessMemory mem;
		ASSERT_EQ(mem.open(to_dvector(read_file(dir / "r.png")), FileAccess::READ), OK);
		Image from_memory;
		EXPECT_EQ(ImageLoader::load_image(String(), &from_memory, &mem), OK);
		EXPECT_EQ(image_bytes(from_memory), pixels);
	});
}

} // namespace
