#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/memory.h"
#include "support/error_capture.h"
#include "types/signals/signals.h"

namespace {

// Taken before any test runs: no connection exists yet in the program.
const int32_t initial_connection_count = SignalBase::connection_count;

std::vector<std::string> journal;

struct Receiver : SignalTarget {
	std::string name;
	// Optional extra work done inside the handler, after logging.
	std::function<void()> on_call;

	explicit Receiver(const std::string &p_name) :
			name(p_name) {}

	void hit() {
		journal.push_back(name);
		if (on_call) {
			on_call();
		}
	}
	void other() { journal.push_back(name + ".other"); }
	void take(int p_value) {
		journal.push_back(name + " " + std::to_string(p_value));
		if (on_call) {
			on_call();
		}
	}
	void take_string(std::string p_value) {
		journal.push_back(name + " " + p_value);
		p_value = "changed";
	}
	void add(int &p_out) { p_out = p_out * 10 + (int)name.size(); }
	void slot(int p_value, const std::string &p_bound) {
		journal.push_back(name + " " + std::to_string(p_value) + " " + p_bound);
	}
};

// How many connections of p_signal are registered at p_target, read through
// the public list operations and restored afterwards.
int registrations(SignalBase &p_signal, SignalTarget *p_target) {
	int n = 0;
	while (p_signal.register_at_target(p_target)) {
		p_signal.remove_from_target(p_target);
		p_signal.remove_from_target(p_target);
		n++;
	}
	p_signal.remove_from_target(p_target);
	for (int i = 0; i < n; i++) {
		p_signal.register_at_target(p_target);
	}
	return n;
}

class SignalTest : public ::testing::Test {
protected:
	void SetUp() override { journal.clear(); }
};

} // namespace

TEST_F(SignalTest, IdsComeFromOneProgramWideCounter) {
	EXPECT_EQ(initial_connection_count, 0);
	Receiver a("a");
	Signal<> s1;
	Signal<Method1<int>> s2;
	int first = SignalBase::connection_count;
	EXPECT_EQ(s1.connect(&a, &Receiver::hit), first);
	EXPECT_EQ(s2.connect(&a, &Receiver::take), first + 1);
	// A duplicate takes no ID.
	EXPECT_EQ(s1.connect(&a, &Receiver::hit), -1);
	EXPECT_EQ(SignalBase::connection_count, first + 2);
	EXPECT_EQ(s1.connect(&a, &Receiver::other), first + 2);
}

TEST_F(SignalTest, DuplicatePlainMethodsAreRefused) {
	Receiver a("a"), b("b");
	Signal<> s, t;
	int id = s.connect(&a, &Receiver::hit);
	ASSERT_GE(id, 0);
	EXPECT_EQ(s.connect(Method(&a, &Receiver::hit)), -1);
	EXPECT_EQ(registrations(s, &a), 1);
	// Same pair elsewhere, same member of another object: accepted.
	EXPECT_GE(t.connect(&a, &Receiver::hit), 0);
	EXPECT_GE(s.connect(&b, &Receiver::hit), 0);
	// After a disconnect the pair connects again with a new ID.
	s.disconnect(id);
	int again = s.connect(&a, &Receiver::hit);
	EXPECT_GT(again, id);
	s.call();
	std::vector<std::string> want = { "b", "a" };
	EXPECT_EQ(journal, want);
}

TEST_F(SignalTest, BindersAreNeverDuplicates) {
	Receiver a("a");
	Signal<Method1<int>> s;
	Method2<int, const std::string &> slot(&a, &Receiver::slot);
	int id1 = s.connect(Method1<int>(slot, std::string("x")));
	int id2 = s.connect(Method1<int>(slot, std::string("x")));
	int id3 = s.connect(Method1<int>(slot, std::string("y")));
	EXPECT_GE(id1, 0);
	EXPECT_EQ(id2, id1 + 1);
	EXPECT_EQ(id3, id1 + 2);
	// A binder does not make the plain method a duplicate either.
	EXPECT_GE(s.connect(&a, &Receiver::take), 0);
	EXPECT_EQ(registrations(s, &a), 4);
	s.call(5);
	std::vector<std::string> want = { "a 5 x", "a 5 x", "a 5 y", "a 5" };
	EXPECT_EQ(journal, want);
}

TEST_F(SignalTest, ArgumentsByValueAreCopiedByReferenceShared) {
	Receiver a("a"), b("b"), ccc("ccc");
	Signal<Method1<std::string>> by_value;
	by_value.connect(&a, &Receiver::take_string);
	by_value.connect(&b, &Receiver::take_string);
	by_value.call("v");
	std::vector<std::string> want = { "a v", "b v" };
	EXPECT_EQ(journal, want);

	// Each handler sees what the handlers before it wrote.
	Signal<Method1<int &>> by_ref;
	by_ref.connect(&a, &Receiver::add);
	by_ref.connect(&ccc, &Receiver::add);
	int out = 0;
	by_ref.call(out);
	EXPECT_EQ(out, 13);
}

TEST_F(SignalTest, RegistrationCountsFollowConnections) {
	Signal<> s;
	Receiver *a = memnew(Receiver("a"));
	int id_hit = s.connect(a, &Receiver::hit);
	s.connect(a, &Receiver::other);
	EXPECT_EQ(registrations(s, a), 2);
	s.disconnect(id_hit);
	EXPECT_EQ(registrations(s, a), 1);
	s.call();
	memdelete(a);
	s.call();
	std::vector<std::string> want = { "a.other" };
	EXPECT_EQ(journal, want);
	ErrorCapture cap;
	s.disconnect(id_hit);
	EXPECT_EQ(cap.last(), "Invalid connection count.");
}

TEST_F(SignalTest, DestroyedReceiverLeavesEverySignal) {
	Signal<> s1;
	Signal<Method1<int>> s2;
	Receiver *a = memnew(Receiver("a"));
	Receiver b("b");
	int id1 = s1.connect(a, &Receiver::hit);
	int id2 = s2.connect(a, &Receiver::take);
	s1.connect(&b, &Receiver::hit);
	memdelete(a);
	s1.call();
	s2.call(1);
	std::vector<std::string> want = { "b" };
	EXPECT_EQ(journal, want);
	ErrorCapture cap;
	s1.disconnect(id1);
	s2.disconnect(id2);
	EXPECT_EQ(cap.count(), 2u);
}

TEST_F(SignalTest, DisconnectUnknownIdReports) {
	Signal<> s;
	Receiver a("a");
	s.connect(&a, &Receiver::hit);
	ErrorCapture cap;
	s.disconnect(-1);
	s.disconnect(123456789);
	ASSERT_EQ(cap.count(), 2u);
	EXPECT_EQ(cap.reports()[0].message, "Invalid connection count.");
	EXPECT_EQ(cap.reports()[0].file, "types/signals/signals.h");
	s.call();
	EXPECT_EQ(journal.size(), 1u);
}

TEST_F(SignalTest, EmptySignalsAndEmptyMethodsDoNothing) {
	ErrorCapture cap;
	Signal<Method2<int, int>> none;
	none.call(1, 2);
	Signal<> with_empty;
	EXPECT_GE(with_empty.connect(Method()), 0);
	with_empty.call();
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_TRUE(journal.empty());
}

TEST_F(SignalTest, ConnectionMadeDuringEmissionWaitsForTheNextOne) {
	Signal<> s;
	Receiver a("a"), late("late");
	int nested_left = 1;
	a.on_call = [&]() {
		if (s.connect(&late, &Receiver::hit) >= 0) {
			journal.push_back("connected");
		}
		// A nested emission does not call it either.
		if (nested_left-- > 0) {
			s.call();
		}
	};
	s.connect(&a, &Receiver::hit);
	s.call();
	std::vector<std::string> want = { "a", "connected", "a" };
	EXPECT_EQ(journal, want);
	journal.clear();
	a.on_call = nullptr;
	s.call();
	want = { "a", "late" };
	EXPECT_EQ(journal, want);
}

TEST_F(SignalTest, DisconnectDuringEmissionTakesEffectAtOnce) {
	Signal<> s;
	Receiver a("a"), b("b"), c("c");
	int id_c = -1;
	a.on_call = [&]() { s.disconnect(id_c); };
	s.connect(&a, &Receiver::hit);
	s.connect(&b, &Receiver::hit);
	id_c = s.connect(&c, &Receiver::hit);
	s.call();
	std::vector<std::string> want = { "a", "b" };
	EXPECT_EQ(journal, want);
	// Swept when the emission ended.
	EXPECT_EQ(registrations(s, &c), 0);
}

TEST_F(SignalTest, PairDisconnectedDuringEmissionConnectsAgainAtOnce) {
	Signal<> s;
	Receiver a("a"), b("b");
	int id_b = -1;
	int new_id = -1;
	a.on_call = [&]() {
		s.disconnect(id_b);
		// The removed record is no duplicate.
		new_id = s.connect(&b, &Receiver::hit);
	};
	s.connect(&a, &Receiver::hit);
	id_b = s.connect(&b, &Receiver::hit);
	s.call();
	EXPECT_GT(new_id, id_b);
	std::vector<std::string> want = { "a" };
	EXPECT_EQ(journal, want);
	EXPECT_EQ(registrations(s, &b), 1);
	journal.clear();
	a.on_call = nullptr;
	s.call();
	want = { "a", "b" };
	EXPECT_EQ(journal, want);
}

TEST_F(SignalTest, HandlerMayDisconnectItself) {
	Signal<> s;
	Receiver a("a"), b("b");
	int id_a = -1;
	a.on_call = [&]() {
		s.disconnect(id_a);
		// Still in the list until the emission ends: a second disconnect is
		// quiet.
		s.disconnect(id_a);
	};
	ErrorCapture cap;
	id_a = s.connect(&a, &Receiver::hit);
	s.connect(&b, &Receiver::hit);
	s.call();
	EXPECT_EQ(cap.count(), 0u);
	s.disconnect(id_a);
	EXPECT_EQ(cap.last(), "Invalid connection count.");
	s.call();
	std::vector<std::string> want = { "a", "b", "b" };
	EXPECT_EQ(journal, want);
}

// A connection counts until it is gone from the list: one removed by its
// own handler stays listed until the emission ends.
TEST_F(SignalTest, HasConnectionsUntilTheLastOneIsSwept) {
	Signal<> s;
	EXPECT_FALSE(s.has_connections());
	Receiver a("a"), b("b");
	int id_a = s.connect(&a, &Receiver::hit);
	int id_b = s.connect(&b, &Receiver::hit);
	EXPECT_TRUE(s.has_connections());
	s.disconnect(id_a);
	EXPECT_TRUE(s.has_connections());
	bool during = false;
	b.on_call = [&]() {
		s.disconnect(id_b);
		during = s.has_connections();
	};
	s.call();
	EXPECT_TRUE(during);
	EXPECT_FALSE(s.has_connections());
	s.connect(&a, &Receiver::hit);
	s.clear();
	EXPECT_FALSE(s.has_connections());
}

TEST_F(SignalTest, NestedEmissionSweepsOnlyAtTheOutermostEnd) {
	Signal<> s;
	Receiver a("a"), b("b");
	int id_b = -1;
	int depth = 0;
	a.on_call = [&]() {
		if (depth++ == 0) {
			s.disconnect(id_b);
			s.call();
			// The removed record is still there after the inner emission.
			s.disconnect(id_b);
			EXPECT_EQ(registrations(s, &b), 1);
		}
	};
	ErrorCapture cap;
	s.connect(&a, &Receiver::hit);
	id_b = s.connect(&b, &Receiver::hit);
	s.call();
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_EQ(registrations(s, &b), 0);
	std::vector<std::string> want = { "a", "a" };
	EXPECT_EQ(journal, want);
}

TEST_F(SignalTest, ClearDuringEmissionReportsAndStopsTheRest) {
	Signal<> s;
	Receiver a("a"), b("b");
	a.on_call = [&]() { s.clear(); };
	s.connect(&a, &Receiver::hit);
	s.connect(&b, &Receiver::hit);
	ErrorCapture cap;
	s.call();
	ASSERT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.last(), " DO NOT CLEAR A SIGNAL IN THE MIDDLE OF A CALL() ");
	std::vector<std::string> want = { "a" };
	EXPECT_EQ(journal, want);
	EXPECT_EQ(registrations(s, &a), 0);
	EXPECT_EQ(registrations(s, &b), 0);
	s.call();
	EXPECT_EQ(journal.size(), 1u);
}

TEST_F(SignalTest, DestroyingAnEmittingSignalIsReportedAndSafe) {
	Signal<> *s = memnew(Signal<>);
	Receiver a("a"), b("b");
	int depth = 0;
	a.on_call = [&]() {
		// Destroy it from a nested emission, so that both running emissions
		// must notice.
		if (depth++ == 0) {
			s->call();
			return;
		}
		memdelete(s);
	};
	s->connect(&a, &Receiver::hit);
	s->connect(&b, &Receiver::hit);
	ErrorCapture cap;
	s->call();
	std::vector<std::string> want_reports = { " DO NOT DELETE A SIGNAL IN THE MIDDLE OF A CALL() ",
		" DO NOT CLEAR A SIGNAL IN THE MIDDLE OF A CALL() " };
	EXPECT_EQ(cap.messages(), want_reports);
	std::vector<std::string> want = { "a", "a" };
	EXPECT_EQ(journal, want);
	// The receivers no longer know the signal; their destruction must not
	// reach it (checked by the sanitizer when a and b go).
}

TEST_F(SignalTest, ReceiverDestroyedDuringEmissionIsNotTouched) {
	Signal<Method1<int>> s;
	Receiver killer("killer"), last("last");
	Receiver *victim = memnew(Receiver("victim"));
	int victim_other = -1;
	killer.on_call = [&]() {
		// One of the victim's connections is already pending removal when it
		// dies.
		s.disconnect(victim_other);
		memdelete(victim);
		victim = nullptr;
	};
	s.connect(&killer, &Receiver::take);
	s.connect(victim, &Receiver::take);
	victim_other = s.connect(Method1<int>(Method2<int, const std::string &>(victim, &Receiver::slot), std::string("b")));
	s.connect(&last, &Receiver::take);
	s.call(1);
	std::vector<std::string> want = { "killer 1", "last 1" };
	EXPECT_EQ(journal, want);
	EXPECT_EQ(registrations(s, &last), 1);
}

TEST_F(SignalTest, HandlerMayDestroyItsOwnReceiver) {
	Signal<> s;
	Receiver *self = memnew(Receiver("self"));
	Receiver after("after");
	self->on_call = [&]() { memdelete(self); };
	s.connect(self, &Receiver::hit);
	s.connect(&after, &Receiver::hit);
	s.call();
	s.call();
	std::vector<std::string> want = { "self", "after", "after" };
	EXPECT_EQ(journal, want);
}

TEST_F(SignalTest, DestroyedSignalDeregistersAtItsReceivers) {
	Receiver a("a");
	{
		Signal<> *s = memnew(Signal<>);
		s->connect(&a, &Receiver::hit);
		s->connect(&a, &Receiver::other);
		EXPECT_EQ(registrations(*s, &a), 2);
		memdelete(s);
	}
	// Nothing left at the receiver: its later destruction touches no signal.
	Signal<> probe;
	EXPECT_EQ(registrations(probe, &a), 0);
}

TEST_F(SignalTest, ClearConnectionsKeepsTheReceiverUsable) {
	Signal<> s1;
	Signal<Method1<int>> s2;
	Receiver a("a");
	s1.connect(&a, &Receiver::hit);
	s2.connect(&a, &Receiver::take);
	a.clear_connections();
	s1.call();
	s2.call(2);
	EXPECT_TRUE(journal.empty());
	EXPECT_GE(s1.connect(&a, &Receiver::hit), 0);
	s1.call();
	EXPECT_EQ(journal.size(), 1u);
}

TEST_F(SignalTest, CopiesDoNotShareConnections) {
	Receiver a("a");
	Signal<> s;
	s.connect(&a, &Receiver::hit);
	Signal<> copy(s);
	copy.call();
	EXPECT_TRUE(journal.empty());
	Receiver twin(a);
	EXPECT_EQ(registrations(s, &twin), 0);
	s.call();
	EXPECT_EQ(journal.size(), 1u);
}

// Signals with many receivers and receivers with many signals (past the
// size where lookups go through an index), filled and emptied again.
class SignalCrowdTest : public SignalTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalCrowdTest, ManyReceiversOnOneSignal) {
	const int n = GetParam();
	Signal<> s;
	std::vector<std::unique_ptr<Receiver>> receivers;
	std::vector<int> ids;
	for (int i = 0; i < n; i++) {
		receivers.emplace_back(new Receiver("r" + std::to_string(i)));
		ids.push_back(s.connect(receivers[i].get(), &Receiver::hit));
		ASSERT_GE(ids.back(), 0);
		// A second member of the same receiver is no duplicate.
		ASSERT_GE(s.connect(receivers[i].get(), &Receiver::other), 0);
	}
	for (int i = 0; i < n; i++) {
		EXPECT_EQ(s.connect(receivers[i].get(), &Receiver::hit), -1) << i;
		EXPECT_EQ(registrations(s, receivers[i].get()), 2) << i;
	}
	// Take out every third by ID, every third by method, every third by
	// receiver: what is left is called in the order it was connected.
	std::vector<std::string> want;
	for (int i = 0; i < n; i++) {
		Receiver *r = receivers[i].get();
		switch (i % 3) {
			case 0:
				s.disconnect(ids[i]);
				EXPECT_EQ(registrations(s, r), 1);
				want.push_back(r->name + ".other");
				break;
			case 1:
				s.disconnect_method(Method(r, &Receiver::other));
				EXPECT_EQ(registrations(s, r), 1);
				want.push_back(r->name);
				break;
			default:
				s.remove_target(r);
				EXPECT_EQ(registrations(s, r), 0);
				break;
		}
	}
	s.call();
	EXPECT_EQ(journal, want);
	// The receivers that stayed die; the signal keeps nothing of them.
	receivers.clear();
	EXPECT_FALSE(s.has_connections());
	journal.clear();
	Receiver late("late");
	EXPECT_GE(s.connect(&late, &Receiver::hit), 0);
	s.call();
	EXPECT_EQ(journal, std::vector<std::string>{ "late" });
}

TEST_P(SignalCrowdTest, ManySignalsOnOneReceiver) {
	const int n = GetParam();
	Receiver r("r");
	std::vector<std::unique_ptr<Signal<Method1<int>>>> signals;
	for (int i = 0; i < n; i++) {
		signals.emplace_back(new Signal<Method1<int>>);
		ASSERT_GE(signals[i]->connect(&r, &Receiver::take), 0);
		if (i % 2) {
			ASSERT_GE(signals[i]->connect(Method1<int>(Method2<int, const std::string &>(&r, &Receiver::slot), std::string("b"))), 0);
		}
	}
	for (int i = 0; i < n; i++) {
		EXPECT_EQ(registrations(*signals[i], &r), i % 2 ? 2 : 1) << i;
	}
	// Half the signals go: the receiver forgets exactly those.
	for (int i = 0; i < n; i += 2) {
		signals[i].reset();
	}
	for (int i = 1; i < n; i += 2) {
		EXPECT_EQ(registrations(*signals[i], &r), 2) << i;
		signals[i]->call(i);
	}
	EXPECT_EQ(journal.size(), (size_t)(n / 2) * 2);
	// The receiver's death empties every signal left.
	r.clear_connections();
	for (int i = 1; i < n; i += 2) {
		EXPECT_FALSE(signals[i]->has_connections()) << i;
		EXPECT_EQ(registrations(*signals[i], &r), 0) << i;
	}
}

TEST_P(SignalCrowdTest, ChangesDuringEmissionOfACrowd) {
	const int n = GetParam();
	Signal<> s;
	std::vector<std::unique_ptr<Receiver>> receivers;
	std::vector<int> ids;
	for (int i = 0; i < n; i++) {
		receivers.emplace_back(new Receiver("r" + std::to_string(i)));
		ids.push_back(s.connect(receivers[i].get(), &Receiver::hit));
	}
	Receiver newcomer("new");
	// The first handler disconnects the last receiver, removes the second
	// one by receiver, re-connects the third (no duplicate once removed)
	// and connects a newcomer, which waits for the next emission.
	receivers[0]->on_call = [&]() {
		s.disconnect(ids[n - 1]);
		if (n > 3) {
			s.remove_target(receivers[1].get());
			EXPECT_EQ(registrations(s, receivers[1].get()), 0);
			s.disconnect(ids[2]);
			EXPECT_GE(s.connect(receivers[2].get(), &Receiver::hit), 0);
		}
		EXPECT_GE(s.connect(&newcomer, &Receiver::hit), 0);
		EXPECT_EQ(s.connect(&newcomer, &Receiver::hit), -1);
	};
	s.call();
	std::vector<std::string> want = { "r0" };
	for (int i = 3; i < n - 1; i++) {
		want.push_back("r" + std::to_string(i));
	}
	if (n <= 3) {
		want = { "r0" };
		for (int i = 1; i < n - 1; i++) {
			want.push_back("r" + std::to_string(i));
		}
	}
	EXPECT_EQ(journal, want);
	EXPECT_EQ(registrations(s, receivers[n - 1].get()), 0);
	receivers[0]->on_call = nullptr;
	journal.clear();
	s.call();
	want = { "r0" };
	for (int i = 3; i < n - 1; i++) {
		want.push_back("r" + std::to_string(i));
	}
	if (n > 3) {
		want.push_back("r2");
	} else {
		want = { "r0" };
		for (int i = 1; i < n - 1; i++) {
			want.push_back("r" + std::to_string(i));
		}
	}
	want.push_back("new");
	EXPECT_EQ(journal, want);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SignalCrowdTest, ::testing::Values(2, 8, 9, 40, 1000));
