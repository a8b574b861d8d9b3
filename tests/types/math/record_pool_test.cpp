#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "types/container_test_support.h"
#include "types/math/record_pool.h"

namespace {

struct Node {
	int id = 0;
	Node *next = nullptr;
	Node *prev = nullptr;
};

// Records of a large alignment, as the octree's cells are.
struct alignas(64) Wide {
	Wide *next = nullptr;
	char payload[80];
};

// Changes chains as their owner does.
struct ChainOwner {
	typedef LinkChain<Node, &Node::next, ChainOwner> Chain;
	typedef LinkList<Node, &Node::next, &Node::prev, ChainOwner> List;

	static void append(Chain &r_chain, Node *p_node) { r_chain.append(p_node); }
	static Node *take(Chain &r_chain) { return r_chain.take(); }
	static void push_back(List &r_list, Node *p_node) { r_list.push_back(p_node); }
	static void unlink(List &r_list, Node *p_node) { r_list.unlink(p_node); }

	template <class C>
	static Node *last(const C &p_chain) { return p_chain.last; }
};

// The ids along the chain from its first record, and back from its last
// through prev when there is a way back.
std::vector<int> ids(ChainOwner::List &p_list) {
	std::vector<int> forward;
	for (Node *n = p_list.begin(); n; n = n->next) {
		forward.push_back(n->id);
	}
	std::vector<int> backward;
	for (Node *n = ChainOwner::last(p_list); n; n = n->prev) {
		backward.insert(backward.begin(), n->id);
	}
	EXPECT_EQ(forward, backward);
	EXPECT_EQ((int)forward.size(), p_list.size());
	return forward;
}

// Takes one record after the other, with a new block when the pool is
// out, as the octree does.
template <class Pool>
typename Pool::Record *take(Pool &p_pool) {
	if (!p_pool.has_free()) {
		void *block = Memory::alloc_static(p_pool.block_bytes(), "test records");
		if (!block) {
			return nullptr;
		}
		p_pool.add_block(block);
	}
	return p_pool.take();
}

} // namespace

TEST(LinkChain, AppendsInOrderAndHandsEverythingOver) {
	Node n[3];
	ChainOwner::Chain chain;
	EXPECT_TRUE(chain.empty());
	EXPECT_EQ(chain.begin(), nullptr);
	for (int i = 0; i < 3; i++) {
		n[i].id = i;
		n[i].next = &n[0]; // stale links are overwritten
		ChainOwner::append(chain, &n[i]);
	}
	EXPECT_EQ(chain.size(), 3);
	EXPECT_EQ(chain.begin(), &n[0]);
	EXPECT_EQ(n[0].next, &n[1]);
	EXPECT_EQ(n[1].next, &n[2]);
	EXPECT_EQ(n[2].next, nullptr);

	EXPECT_EQ(ChainOwner::take(chain), &n[0]);
	EXPECT_TRUE(chain.empty());
	EXPECT_EQ(chain.begin(), nullptr);
	EXPECT_EQ(ChainOwner::last(chain), nullptr);
	// Emptied, it fills again from the start.
	ChainOwner::append(chain, &n[2]);
	EXPECT_EQ(chain.begin(), &n[2]);
	EXPECT_EQ(chain.size(), 1);
}

TEST(LinkList, UnlinksAnyRecordAndKeepsBothDirections) {
	// Which of five records leave, in turn, and what stays.
	struct Case {
		std::vector<int> leave;
		std::vector<int> left;
	};
	const Case cases[] = {
		{ { 0 }, { 1, 2, 3, 4 } },
		{ { 4 }, { 0, 1, 2, 3 } },
		{ { 2 }, { 0, 1, 3, 4 } },
		{ { 1, 3 }, { 0, 2, 4 } },
		{ { 4, 3, 0 }, { 1, 2 } },
		{ { 0, 1, 2, 3, 4 }, {} },
	};
	for (const Case &c : cases) {
		Node n[5];
		ChainOwner::List list;
		for (int i = 0; i < 5; i++) {
			n[i].id = i;
			ChainOwner::push_back(list, &n[i]);
		}
		for (int i : c.leave) {
			ChainOwner::unlink(list, &n[i]);
			EXPECT_EQ(n[i].next, nullptr);
			EXPECT_EQ(n[i].prev, nullptr);
		}
		EXPECT_EQ(ids(list), c.left);
		EXPECT_EQ(list.empty(), c.left.empty());
		// A record put back comes last.
		ChainOwner::push_back(list, &n[c.leave[0]]);
		std::vector<int> want = c.left;
		want.push_back(c.leave[0]);
		EXPECT_EQ(ids(list), want);
	}
}

TEST(RecordPool, GrowsByDoublingBlocksAndReusesGivenRecords) {
	TrackingPool memory;
	{
		RecordPool<Node, &Node::next, 2, 8> pool;
		EXPECT_FALSE(pool.has_free());
		EXPECT_EQ(pool.get_capacity(), 0);
		// Blocks of 2, 4, 8 and then 8 again.
		std::vector<Node *> taken;
		const int capacity_after[] = { 2, 2, 6, 6, 6, 6, 14, 14, 14, 14, 14, 14, 14, 14, 22 };
		for (int i = 0; i < 15; i++) {
			Node *n = take(pool);
			ASSERT_NE(n, nullptr);
			EXPECT_EQ(pool.get_capacity(), capacity_after[i]) << i;
			n->id = i + 1;
			taken.push_back(n);
		}
		EXPECT_EQ(memory.live.size(), 4u);
		// Within a block the records come in address order.
		EXPECT_EQ(taken[1], taken[0] + 1);
		EXPECT_EQ(taken[5], taken[2] + 3);
		// Given back, the last given is the next taken, and no block is
		// added while records are free.
		pool.give(taken[3]);
		pool.give(taken[9]);
		EXPECT_EQ(take(pool), taken[9]);
		EXPECT_EQ(take(pool), taken[3]);
		EXPECT_EQ(pool.get_capacity(), 22);
		EXPECT_EQ(memory.live.size(), 4u);
	}
	// The pool frees its blocks.
	EXPECT_TRUE(memory.live.empty());
}

TEST(RecordPool, BlocksHoldAlignedRecords) {
	TrackingPool memory;
	RecordPool<Wide, &Wide::next, 3, 3> pool;
	const size_t bytes = pool.block_bytes();
	EXPECT_GE(bytes, sizeof(Wide) * 3 + alignof(Wide));
	for (int i = 0; i < 7; i++) {
		Wide *w = take(pool);
		ASSERT_NE(w, nullptr);
		EXPECT_EQ((uintptr_t)w % alignof(Wide), 0u);
		// The records stay within the block the pool asked for.
		bool inside = false;
		for (auto &b : memory.live) {
			const char *lo = (const char *)b.first;
			inside = inside || ((const char *)w >= lo && (const char *)(w + 1) <= lo + b.second.size);
		}
		EXPECT_TRUE(inside) << i;
	}
	EXPECT_EQ(memory.last_request, bytes);
	EXPECT_EQ(pool.get_capacity(), 9);
}
