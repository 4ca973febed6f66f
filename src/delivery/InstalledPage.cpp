#include "delivery/InstalledPage.hpp"

#include "platform/content_opener.hpp"
#include "platform/log.hpp"
#include "platform/registry.hpp"
#include "platform/services.hpp"

namespace {

void set_active(platform::UiObject* object, bool active) {
    if (object != nullptr) object->set_active(active);
}

}  // namespace

void InstalledPage::on_create() {
    show(State::InMinecraft);
    auto* reports = platform::handoffs();
    if (reports == nullptr) return;
    listening_ = reports->finished.connect(
        [this](const std::string& path, bool ok, const std::string& text, platform::FailureKind kind) {
            onFinished(path, ok, text, kind);
        });
}

void InstalledPage::on_destroy() { listening_ = {}; }

void InstalledPage::onFinished(const std::string& path, bool ok, const std::string& text,
                               platform::FailureKind kind) {
    if (ok && text.empty()) {
        show(State::InMinecraft);
    } else if (ok) {
        if (program != nullptr) program->set_text(text);
        show(State::HandedOn);
    } else if (kind == platform::FailureKind::Duplicate) {
        show(State::InMinecraft);  // Minecraft had it already
    } else if (kind == platform::FailureKind::NotFound) {
        if (file != nullptr) file->set_text(path);
        show(State::Missing);
    }
    // Any other failure leaves the page as it was: the install screen stays
    // up with its reason, and this page is not shown.
}

void InstalledPage::show(State state) {
    if (title != nullptr) {
        switch (state) {
            case State::InMinecraft: title->set_text_key("installed"); break;
            case State::HandedOn: title->set_text_key("handed_on_title"); break;
            case State::Missing: title->set_text_key("minecraft_not_found_title"); break;
        }
    }
    for (auto* object : inMinecraft) set_active(object, state == State::InMinecraft);
    set_active(handedOn, state == State::HandedOn);
    set_active(missing, state == State::Missing);
}

void InstalledPage::ChooseFolder() {
    auto* reports = platform::handoffs();
    if (reports == nullptr || !reports->choose_application) {
        platform::log().warning("Cannot ask where Minecraft is on this device");
        return;
    }
    reports->choose_application();
}

namespace {
const platform::Registration<InstalledPage> registration{"InstalledPage", [](auto& t) {
    t.field("title", &InstalledPage::title);
    t.field("inMinecraft", &InstalledPage::inMinecraft);
    t.field("handedOn", &InstalledPage::handedOn);
    t.field("program", &InstalledPage::program);
    t.field("missing", &InstalledPage::missing);
    t.field("file", &InstalledPage::file);
    t.operation("ChooseFolder", &InstalledPage::ChooseFolder);
}};
}  // namespace
