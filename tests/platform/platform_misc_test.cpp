// Critical sections, interlocked counters, the processor count, module paths and the
// in-process server registry.
#include <gtest/gtest.h>

#include <sched.h>

#include <thread>
#include <vector>

#include "platform/com_registry.h"
#include "platform/critical_section.h"
#include "platform/interlocked.h"
#include "platform/module_path.h"
#include "platform/processor_count.h"

namespace {

TEST(CriticalSection, TheHolderMayEnterAgainOthersWait) {
    CriticalSection cs;
    cs.Enter();
    cs.Enter();
    // Starts as true so that the false checked below can only come from TryEnter.
    bool other_got_it = true;
    // The attempt has to come from another thread, because the holder itself may enter again.
    // Joining at once makes the result readable here.
    std::thread([&] { other_got_it = cs.TryEnter(); }).join();
    EXPECT_FALSE(other_got_it);
    cs.Leave();
    // Two entries need two leaves; after the first one the section is still held.
    cs.Leave();
    std::thread([&] {
        other_got_it = cs.TryEnter();
        // A thread that got the section must leave it itself, before it ends and before the
        // section is destroyed.
        if (other_got_it) cs.Leave();
    }).join();
    EXPECT_TRUE(other_got_it);
}

TEST(Interlocked, CountersAnswerNewAndOldValues) {
    std::atomic<int32_t> v{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) InterlockedIncrement(&v);
        });
    for (auto& t : ts) t.join();
    // Four threads of 10000 increments each reach 40000 only if no update is lost.
    EXPECT_EQ(v.load(), 40000);
    // Decrement answers the new value, while the exchanges below answer the value held before.
    EXPECT_EQ(InterlockedDecrement(&v), 39999);
    EXPECT_EQ(InterlockedExchange(&v, 5), 39999);
    // The new value comes before the one compared with: 9 is stored only if the counter holds 4,
    // and it holds 5.
    EXPECT_EQ(InterlockedCompareExchange(&v, 9, 4), 5);  // no match: unchanged
    EXPECT_EQ(v.load(), 5);
    EXPECT_EQ(InterlockedCompareExchange(&v, 9, 5), 5);
    EXPECT_EQ(v.load(), 9);
}

TEST(ProcessorCount, CountsTheAffinityMaskAndCanBeOverridden) {
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
    // The count follows the CPUs this thread may run on, not those installed, so the test also
    // holds under a restricted affinity.
    EXPECT_EQ(ProcessorCount(), uint32_t(CPU_COUNT(&set)));
    // Zero is included because it is an override like the others and must not be read as "no
    // override".
    for (uint32_t n : {0u, 1u, 8u, 40u}) {
        SetProcessorCountOverride(n);
        EXPECT_EQ(ProcessorCount(), n);
    }
    ClearProcessorCountOverride();
    EXPECT_EQ(ProcessorCount(), uint32_t(CPU_COUNT(&set)));
}

TEST(ModulePath, FindsTheFileHoldingAnAddress) {
    // The function is linked into the test program, so its own address must lead to that program's
    // path.
    std::string path = ModulePathOf(reinterpret_cast<const void*>(&ModulePathOf));
    EXPECT_NE(path.find("test_platform"), std::string::npos) << path;
    EXPECT_EQ(ModuleFileName(path), "test_platform");
    EXPECT_EQ(ModuleFileName("/a/b/libQBH264Vid.so"), "libQBH264Vid.so");
    EXPECT_EQ(ModuleFileName("plain"), "plain");
    EXPECT_EQ(ModulePathOf(nullptr), "");
}

constexpr QbGuid kTestClass = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
// Differs from the class id in the last byte only, so a comparison that stops early would take one
// for the other.
constexpr QbGuid kTestIface = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 12}};
int g_object;
int32_t TestFactory(const QbGuid* iid, void** object) {
    // On refusal the factory leaves the out pointer untouched, so the null the test later sees is
    // written by CoCreateInstance.
    if (!(*iid == kTestIface)) return kComNoInterface;
    *object = &g_object;
    return kComOk;
}

TEST(ComRegistry, CreatesRegisteredClassesOnly) {
    // A non-null start value shows that a failed creation clears the pointer.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoInitialize(nullptr), kComOk);
    EXPECT_EQ(CoCreateInstance(&kTestClass, nullptr, kComInprocServer, &kTestIface, &obj),
              kComClassNotRegistered);
    EXPECT_EQ(obj, nullptr);
    ASSERT_EQ(QbRegisterInprocServer(&kTestClass, TestFactory), kComOk);
    EXPECT_EQ(CoCreateInstance(&kTestClass, nullptr, kComInprocServer, &kTestIface, &obj), kComOk);
    EXPECT_EQ(obj, &g_object);
    EXPECT_EQ(CoCreateInstance(&kTestClass, nullptr, kComInprocServer, &kTestClass, &obj),
              kComNoInterface);
    EXPECT_EQ(obj, nullptr);
    // An outer object is refused, and so is a context other than the in-process one on the next
    // line, even though the class is registered.
    EXPECT_NE(CoCreateInstance(&kTestClass, &g_object, kComInprocServer, &kTestIface, &obj), kComOk);
    EXPECT_NE(CoCreateInstance(&kTestClass, nullptr, 4, &kTestIface, &obj), kComOk);
    EXPECT_EQ(CoCreateInstance(&kTestClass, nullptr, kComInprocServer, &kTestIface, nullptr), kComPointer);
    // Registering a null factory removes the class, which also keeps the registration from
    // reaching other tests in the process.
    ASSERT_EQ(QbRegisterInprocServer(&kTestClass, nullptr), kComOk);
    EXPECT_EQ(CoCreateInstance(&kTestClass, nullptr, kComInprocServer, &kTestIface, &obj),
              kComClassNotRegistered);
}

}  // namespace
