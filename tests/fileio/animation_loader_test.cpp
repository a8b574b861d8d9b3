/*
 * Checks how AnimationLoader uses its registry: loaders are asked in the order they were added
 * until one returns a non-null animation, and a ninth loader is refused. The fakes ignore path and
 * file and count their calls, so the counts show who was asked. CountedAnimation tracks live
 * objects to show when the last reference lets go, with RecordOwner supplying the reference
 * records. Each case relies on an empty registry at its start.
 */
#include <gtest/gtest.h>

#include "animation/animation.h"
#include "fileio/animation_loader.h"
#include "fileio_test_support.h"
#include "os/file_access.h"
#include "support/error_capture.h"

using namespace fileio_test;

namespace {

// Hands out reference records, as the persistence registry does.
class RecordOwner : public IObjOwner {
	IObjShared records[4] = {};

public:
	void _lock() override {}
	void _unlock() override {}
	// A record is free while its obj is null, and a fifth live object gets nullptr. check goes up
	// on hand-out and again on return, so a reused record shows a value two higher than it had for
	// its previous object.
	IObjShared *allocate_ishared(IObj *p_obj) override {
		for (IObjShared &r : records) {
			if (!r.obj) {
				r.obj = p_obj;
				r.refcount = 0;
				r.check++;
				r.thread_safe = false;
				return &r;
			}
		}
		return nullptr;
	}
	void deallocate_ishared(IObjShared *p_record) override {
		p_record->obj = nullptr;
		p_record->check++;
	}
};

int live_animations = 0;

class CountedAnimation : public Animation {
public:
	CountedAnimation() { live_animations++; }
	~CountedAnimation() override { live_animations--; }
};

class FakeAnimationLoader : public AnimationFormatLoader {
public:
	bool reads;
	int calls = 0;
	explicit FakeAnimationLoader(bool p_reads) :
			reads(p_reads) {}
	// A null reference sends the search on to the next loader.
	IRef<Animation> load_animation(String, FileAccess *) override {
		calls++;
		if (!reads) {
			return IRef<Animation>();
		}
		return IRef<Animation>(memnew(CountedAnimation));
	}
};

class AnimationLoaderTest : public FileTest {};

TEST_F(AnimationLoaderTest, NullForAnyPath) {
	in_child([&] {
		ErrorCapture cap;
		for (const char *path : { "", "walk.anim", "/no/such/file", "res://x" }) {
			EXPECT_TRUE(AnimationLoader::load_animation(str(path)).is_null()) << path;
		}
		EXPECT_EQ(cap.count(), 0u);
	});
}

TEST_F(AnimationLoaderTest, FirstLoaderThatReadsAnswers) {
	in_child([&] {
		RecordOwner owner;
		FakeAnimationLoader no(false), yes(true), never(true);
		AnimationLoader::add_animation_format_loader(&no);
		AnimationLoader::add_animation_format_loader(&yes);
		AnimationLoader::add_animation_format_loader(&never);
		{
			IRef<Animation> anim = AnimationLoader::load_animation(str(dir / "a.anim"));
			ASSERT_FALSE(anim.is_null());
			EXPECT_TRUE(anim->is_type("Animation"));
			EXPECT_EQ(anim->get_ID(), -1);
			EXPECT_EQ(live_animations, 1);
			EXPECT_EQ(no.calls, 1);
			EXPECT_EQ(yes.calls, 1);
			EXPECT_EQ(never.calls, 0);
		}
		// The caller's reference was the last one.
		EXPECT_EQ(live_animations, 0);
	});
}

TEST_F(AnimationLoaderTest, NinthLoaderIsRefused) {
	in_child([&] {
		std::vector<FakeAnimationLoader *> loaders;
		for (int i = 0; i < 9; i++) {
			loaders.push_back(new FakeAnimationLoader(false));
		}
		ErrorCapture cap;
		for (int i = 0; i < 8; i++) {
			AnimationLoader::add_animation_format_loader(loaders[i]);
		}
		EXPECT_EQ(cap.count(), 0u);
		AnimationLoader::add_animation_format_loader(loaders[8]);
		EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' loader_count==MAX_LOADERS ' failed." });
		// Every loader here returns null, so the search runs through the whole registry: the
		// eighth is asked once, the refused ninth not at all.
		EXPECT_TRUE(AnimationLoader::load_animation(str("x")).is_null());
		EXPECT_EQ(loaders[7]->calls, 1);
		EXPECT_EQ(loaders[8]->calls, 0);
		for (FakeAnimationLoader *l : loaders) {
			delete l;
		}
	});
}

} // namespace
