// The Java object model: the share intent through the chooser, the content
// opener's static method, and Java's failures for anything else.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hosts/local/local_java.hpp"
#include "hosts/local/local_log.hpp"
#include "support.hpp"

namespace {

using hosts::local::LocalJavaBridge;
using platform::JavaHandle;
using platform::JavaRef;
using platform::JavaValue;
using testing::HasSubstr;

// Stands in for the real opener behind the bridge, so a test sees which paths arrived and can make
// the next open throw by setting fail.
class RecordingOpener final : public platform::ContentOpener {
public:
    void open(const std::string& path) override {
        // The throw comes before the push, so a failed open leaves no entry in opened.
        if (!fail.empty()) throw platform::Error(fail);
        opened.push_back(path);
    }
    std::vector<std::string> opened;
    std::string fail;
};

class JavaTest : public testing::Test {
protected:
    std::string text(const JavaValue& v) { return std::get<std::string>(v); }

    // The bridge is built from the three members above it. Members are constructed in the order
    // they are declared, so java_ has to stay last.
    RecordingOpener opener_;
    local_test::RecordingUi ui_;
    hosts::local::LocalLog log_{nullptr};
    LocalJavaBridge java_{opener_, ui_, log_};
};

// Shares the store link through the chooser, as the share button does it;
// gives the references alive just before the activity starts.
int share_store_link(LocalJavaBridge& java) {
    // Every result that is a reference goes into a JavaHandle, which gives it back when it leaves
    // scope, also when a later step throws. The references taken straight into an argument list
    // would have no such owner; the two static fields passed that way are not counted as live.
    JavaHandle intent_class(java, java.find_class("android.content.Intent"));
    JavaHandle player(java, java.find_class(platform::kPlayerClassName));
    JavaHandle intent(java, java.new_object(intent_class.get(), {}));
    // The setters return a reference of their own, as Java's chained setters do, so r1 to r3 are
    // held only to have them released.
    JavaHandle r1(java, java.call(intent.get(), "setAction", {java.get_static_field(intent_class.get(), "ACTION_SEND")}));
    JavaHandle r2(java, java.call(intent.get(), "putExtra",
                                  {java.get_static_field(intent_class.get(), "EXTRA_TEXT"),
                                   std::string("market://details?id=com.vorkelmods.emberleaf")}));
    JavaHandle r3(java, java.call(intent.get(), "setType", {std::string("text/plain")}));
    JavaHandle activity(java, java.get_static_field(player.get(), platform::kCurrentActivityField));
    JavaHandle chooser(java, java.call_static(intent_class.get(), "createChooser", {intent.get(), std::string("Share")}));
    // Counted while all the handles are still in scope; after the return they are gone and the
    // count would be lower.
    const int live = java.live_refs();
    java.call(activity.get(), "startActivity", {chooser.get()});
    return live;
}

TEST_F(JavaTest, TheShareIntentOpensTheShareSheetAndNoReferenceOutlivesIt) {
    // The eight are the Intent class, the player class, the intent, the three setter results, the
    // activity and the chooser. When the function returns its handles have released them, which is
    // why the count below is 0.
    EXPECT_EQ(share_store_link(java_), 8);
    ASSERT_EQ(ui_.shares.size(), 1U);
    EXPECT_EQ(ui_.shares[0].text, "market://details?id=com.vorkelmods.emberleaf");
    EXPECT_EQ(ui_.shares[0].title, "Share");
    EXPECT_EQ(java_.live_refs(), 0);
    EXPECT_TRUE(java_.calls.empty() && java_.started.empty()) << "a model that hands on keeps no journal";
}

// A bridge built from a log alone has no opener or UI to hand anything to, so it records: calls
// for each call, started for activities and opened for paths.
TEST(JavaJournal, KeepsEveryCallAndWhatWouldHaveBeenHandedOn) {
    hosts::local::LocalLog log{nullptr};
    LocalJavaBridge java{log};
    share_store_link(java);
    ASSERT_EQ(java.started.size(), 1U);
    EXPECT_EQ(java.started[0].action, "android.intent.action.SEND") << "the intent inside the chooser";
    EXPECT_EQ(java.started[0].text, "market://details?id=com.vorkelmods.emberleaf");
    EXPECT_EQ(java.started[0].type, "text/plain");
    EXPECT_EQ(java.started[0].title, "Share");
    // One lookup is for Intent and one for the player class.
    EXPECT_EQ(java.count("find_class"), 2U);

    EXPECT_EQ(java.live_refs(), 0);

    JavaHandle opener_class(java, java.find_class(EMBERLEAF_CONTENT_OPENER_CLASS));
    JavaHandle player(java, java.find_class(platform::kPlayerClassName));
    JavaHandle activity(java, java.get_static_field(player.get(), platform::kCurrentActivityField));
    java.call_static(opener_class.get(), "OpenContent", {activity.get(), std::string("/data/1Pack.mcpack")});
    EXPECT_THAT(java.opened, testing::ElementsAre("/data/1Pack.mcpack"));
    // The journal is in call order, so the last entry is the OpenContent call just made.
    const auto& open = java.calls.back();
    EXPECT_EQ(open.target, EMBERLEAF_CONTENT_OPENER_CLASS);
    // Arguments are journalled as text: a string as it is, a reference as "ref:" and its id, so id
    // 7 would read "ref:7".
    EXPECT_THAT(open.args, testing::ElementsAre("ref:" + std::to_string(activity.get().id), "/data/1Pack.mcpack"));
}

// Each step name goes into fail and is used up by the failure it causes, so the second share
// passes without anything being erased. The names cover a class lookup, a constructor, a method, a
// static field, a static method and the final start.
TEST_F(JavaTest, AStepAskedToFailRaisesOnceAndThenWorks) {
    for (const std::string step : {"find_class:android.content.Intent", "new", "setType", "currentActivity",
                                   "createChooser", "startActivity"}) {
        SCOPED_TRACE(step);
        java_.fail.insert(step);
        EXPECT_THAT([&] { share_store_link(java_); },
                    testing::ThrowsMessage<platform::JavaError>(HasSubstr("injected failure in " + step)));
        // The failure unwinds share_store_link halfway, and the handles made up to that point must
        // have released their references.
        EXPECT_EQ(java_.live_refs(), 0);
        EXPECT_NO_THROW(share_store_link(java_));
    }
    // Six steps give six failed and six successful shares. Only the successful ones show a sheet;
    // even a failure in startActivity comes before the UI is asked.
    EXPECT_EQ(ui_.shares.size(), 6U);
}

TEST_F(JavaTest, AnAbsentActivityReadsAsNull) {
    java_.activity_absent = true;
    JavaHandle player(java_, java_.find_class(platform::kPlayerClassName));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(
        java_.get_static_field(player.get(), platform::kCurrentActivityField)));
    // The one live reference is the player class, as a null field value creates none.
    EXPECT_EQ(java_.live_refs(), 1);
}

TEST_F(JavaTest, OpenContentHandsThePathToTheOpener) {
    JavaHandle opener_class(java_, java_.find_class(EMBERLEAF_CONTENT_OPENER_CLASS));
    JavaHandle player(java_, java_.find_class(platform::kPlayerClassName));
    JavaHandle activity(java_, java_.get_static_field(player.get(), platform::kCurrentActivityField));
    java_.call_static(opener_class.get(), "OpenContent", {activity.get(), std::string("/data/1Pack.mcpack")});
    EXPECT_THAT(opener_.opened, testing::ElementsAre("/data/1Pack.mcpack"));

    // An error from the opener must come out of the bridge as a JavaError that keeps its message,
    // since callers catch Java's failures.
    opener_.fail = "Cannot open /data/x.mcpack: No such file or directory";
    EXPECT_THAT([&] { java_.call_static(opener_class.get(), "OpenContent", {activity.get(), std::string("/data/x.mcpack")}); },
                testing::ThrowsMessage<platform::JavaError>(HasSubstr("No such file or directory")));
    // fail is still set here, so reaching the opener would give its message instead. The
    // NullPointerException shows that the null activity is caught first.
    EXPECT_THAT([&] { java_.call_static(opener_class.get(), "OpenContent", {JavaRef{}, std::string("/data/x")}); },
                testing::ThrowsMessage<platform::JavaError>(HasSubstr("NullPointerException")));
}

// One wrong use of the bridge and a part of the message it must raise. The name becomes part of
// the test's name through CaseName, so it must be unique and made of letters, digits or
// underscores.
struct Misuse {
    const char* name;
    std::function<void(LocalJavaBridge&)> call;
    const char* java_error;
};

// Each case gets a fixture of its own, so references that a case leaves unreleased do not reach
// the next one.
class JavaMisuseTest : public JavaTest, public testing::WithParamInterface<Misuse> {};

TEST_P(JavaMisuseTest, RaisesTheJavaError) {
    EXPECT_THAT([&] { GetParam().call(java_); },
                testing::ThrowsMessage<platform::JavaError>(HasSubstr(GetParam().java_error)));
}

// Gives a bare reference without a handle; nothing releases it before the bridge goes.
JavaRef intent_class(LocalJavaBridge& j) { return j.find_class("android.content.Intent"); }

INSTANTIATE_TEST_SUITE_P(
    Cases, JavaMisuseTest,
    testing::Values(
        Misuse{"UnknownClass", [](auto& j) { j.find_class("android.net.Uri"); },
               "ClassNotFoundException: android.net.Uri"},
        Misuse{"UnknownField", [](auto& j) { j.get_static_field(intent_class(j), "ACTION_VIEW"); },
               "NoSuchFieldError: android.content.Intent.ACTION_VIEW"},
        Misuse{"UnknownMethod",
               [](auto& j) { j.call(j.new_object(intent_class(j), {}), "setData", {std::string("x")}); },
               "NoSuchMethodError: android.content.Intent.setData"},
        Misuse{"WrongArguments", [](auto& j) { j.call(j.new_object(intent_class(j), {}), "setAction", {}); },
               "NoSuchMethodError: android.content.Intent.setAction"},
        Misuse{"ConstructorWithArguments", [](auto& j) { j.new_object(intent_class(j), {std::string("x")}); },
               "NoSuchMethodError: android.content.Intent.<init>"},
        Misuse{"UnknownStatic", [](auto& j) { j.call_static(intent_class(j), "parseUri", {}); },
               "NoSuchMethodError: static android.content.Intent.parseUri"},
        Misuse{"NullObject", [](auto& j) { j.call(JavaRef{}, "setType", {std::string("text/plain")}); },
               "NullPointerException"},
        Misuse{"ReleasedReference",
               [](auto& j) {
                   // Kept in a variable so that the very reference that was released is used
                   // again.
                   const auto cls = intent_class(j);
                   j.release(cls);
                   j.get_static_field(cls, "ACTION_SEND");
               },
               "not live"},
        Misuse{"StartActivityWithoutAHandler",
               [](auto& j) {
                   // This intent goes to startActivity directly, with the VIEW action and no
                   // chooser around it; the error quotes that action.
                   const auto intent = j.new_object(intent_class(j), {});
                   j.call(intent, "setAction", {std::string("android.intent.action.VIEW")});
                   const auto activity =
                       std::get<JavaRef>(j.get_static_field(j.find_class(platform::kPlayerClassName),
                                                            platform::kCurrentActivityField));
                   j.call(activity, "startActivity", {intent});
               },
               "ActivityNotFoundException: No Activity found to handle Intent { act=android.intent.action.VIEW }"}),
    local_test::CaseName{});

TEST_F(JavaTest, ReleasingAnUnknownReferenceOnlyWarns) {
    // An id never handed out and a null reference are both accepted without a throw, and the two
    // releases together leave a single log entry.
    EXPECT_NO_THROW(java_.release(JavaRef{12345}));
    EXPECT_NO_THROW(java_.release(JavaRef{}));
    ASSERT_EQ(log_.recent().size(), 1U);
    EXPECT_EQ(log_.recent()[0].level, platform::LogLevel::Warning);
}

}  // namespace
