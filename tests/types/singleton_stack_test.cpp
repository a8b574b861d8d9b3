/*
 * Checks which instance a per-class stack calls current while instances are created and destroyed
 * in different orders. Two helper classes register through an entry member: one leaves by hand in
 * its destructor and logs what the lookup answers right after, the other leaves through the
 * entry's own destructor. The log is static and shared between tests, so the fixture clears it
 * before each of them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "types/singleton_stack.h"

namespace {

class Store {
	SingletonStack<Store>::Entry singleton_entry;

public:
	int tag;
	// What get_singleton() answered while the destructor ran.
	static std::vector<Store *> seen_in_destructor;

	static Store *get_singleton() { return SingletonStack<Store>::get(); }

	explicit Store(int p_tag) :
			singleton_entry(this), tag(p_tag) {}
	~Store() {
		// Leaving comes first so that the lookup below answers with the remaining instance, or
		// null, and not with the object being destroyed.
		singleton_entry.leave();
		seen_in_destructor.push_back(get_singleton());
	}
};
std::vector<Store *> Store::seen_in_destructor;

// Relies on the entry's own destructor.
class Database {
	SingletonStack<Database>::Entry singleton_entry;

public:
	Database() :
			singleton_entry(this) {}
};

class SingletonStackTest : public ::testing::Test {
protected:
	void SetUp() override { Store::seen_in_destructor.clear(); }
};

} // namespace

TEST_F(SingletonStackTest, NoneBeforeTheFirstAndAfterTheLast) {
	EXPECT_EQ(Store::get_singleton(), nullptr);
	{
		Store a(1);
		EXPECT_EQ(Store::get_singleton(), &a);
	}
	EXPECT_EQ(Store::get_singleton(), nullptr);
	// Fatal on a mismatch, because the next line indexes the log.
	ASSERT_EQ(Store::seen_in_destructor.size(), 1u);
	EXPECT_EQ(Store::seen_in_destructor[0], nullptr);
}

// Instances 1, 2, 3 are made in order and destroyed in the order given; after
// each destruction the expected current tag (0 for none).
TEST_F(SingletonStackTest, DestroyingAnyInstanceNeverLeavesItCurrent) {
	struct Case {
		std::vector<int> destroy_order;
		std::vector<int> current_after;
	};
	// Traced for { 2, 3, 1 }: dropping 2 from the middle leaves 3 current, dropping 3 uncovers 1,
	// and dropping 1 leaves none.
	const Case cases[] = {
		{ { 3, 2, 1 }, { 2, 1, 0 } },
		{ { 1, 2, 3 }, { 3, 3, 0 } },
		{ { 2, 3, 1 }, { 3, 1, 0 } },
		{ { 2, 1, 3 }, { 3, 3, 0 } },
		{ { 3, 1, 2 }, { 2, 2, 0 } },
	};
	for (const Case &c : cases) {
		std::string order;
		for (int t : c.destroy_order) {
			order += std::to_string(t);
		}
		SCOPED_TRACE("destroy order " + order);
		std::unique_ptr<Store> stores[3];
		for (int i = 0; i < 3; i++) {
			stores[i].reset(new Store(i + 1));
			EXPECT_EQ(Store::get_singleton(), stores[i].get());
		}
		for (size_t k = 0; k < c.destroy_order.size(); k++) {
			// Tags start at 1 and slots at 0, so tag 3 sits in stores[2].
			stores[c.destroy_order[k] - 1].reset();
			Store *current = Store::get_singleton();
			if (c.current_after[k] == 0) {
				EXPECT_EQ(current, nullptr);
			} else {
				ASSERT_NE(current, nullptr);
				EXPECT_EQ(current->tag, c.current_after[k]);
			}
		}
	}
}

TEST_F(SingletonStackTest, ANewInstanceAfterRemovalsBecomesCurrent) {
	std::unique_ptr<Store> a(new Store(1));
	std::unique_ptr<Store> b(new Store(2));
	b.reset();
	std::unique_ptr<Store> c(new Store(3));
	EXPECT_EQ(Store::get_singleton(), c.get());
	// With b already gone, c sits directly above a.
	c.reset();
	EXPECT_EQ(Store::get_singleton(), a.get());
	a.reset();
	EXPECT_EQ(Store::get_singleton(), nullptr);
}

TEST_F(SingletonStackTest, DestructorSeesThePreviousInstanceAfterLeaving) {
	Store a(1);
	{
		Store b(2);
	}
	ASSERT_EQ(Store::seen_in_destructor.size(), 1u);
	EXPECT_EQ(Store::seen_in_destructor[0], &a);
}

TEST_F(SingletonStackTest, EntryDestructorLeavesWithoutExplicitCall) {
	Database *outer = new Database;
	Database *inner = new Database;
	EXPECT_EQ(SingletonStack<Database>::get(), inner);
	// Database declares no destructor, so destroying its entry member is what takes the instance
	// off the stack.
	delete inner;
	EXPECT_EQ(SingletonStack<Database>::get(), outer);
	delete outer;
	EXPECT_EQ(SingletonStack<Database>::get(), nullptr);
}

TEST_F(SingletonStackTest, NullObjectAndRepeatedLeaveChangeNothing) {
	Store a(1);
	{
		// An entry for a null object must not hide a, neither while it exists nor when it leaves.
		SingletonStack<Store>::Entry placeholder(nullptr);
		EXPECT_EQ(Store::get_singleton(), &a);
		placeholder.leave();
	}
	EXPECT_EQ(Store::get_singleton(), &a);
	{
		Store b(2);
		EXPECT_EQ(Store::get_singleton(), &b);
	}
	// b left in its destructor and again through its entry: a stays.
	EXPECT_EQ(Store::get_singleton(), &a);
}

TEST_F(SingletonStackTest, ClassesKeepSeparateStacks) {
	Store s(1);
	// A live Store does not show in the Database stack.
	EXPECT_EQ(SingletonStack<Database>::get(), nullptr);
	Database d;
	EXPECT_EQ(SingletonStack<Database>::get(), &d);
	EXPECT_EQ(Store::get_singleton(), &s);
}
