#pragma once

#include <QString>

#include <dlfcn.h>

#include <initializer_list>
#include <vector>

namespace talvoren {

// Libraries a feature opens when it is first used instead of at launch, so their pages and
// relocations cost nothing until then. They stay open unless closed: what was found in them may
// still be in use.
class LoadedLibraries {
public:
    explicit LoadedLibraries(std::initializer_list<const char*> names) { open(names); }
    template <typename Names> explicit LoadedLibraries(const Names& names) { open(names); }

    // Empty while every library opened and every function asked for was found.
    const QString& error() const { return m_error; }

    // `function` from the first library that has it; a missing one is noted in error().
    template <typename Function> void find(Function& function, const char* name) {
        function = nullptr;
        for (void* handle : m_handles)
            if (void* symbol = ::dlsym(handle, name)) {
                function = reinterpret_cast<Function>(symbol);
                return;
            }
        if (m_error.isEmpty()) m_error = QStringLiteral("%1 is missing").arg(QLatin1String(name));
    }

    // Closes them, the last opened first. Nothing found in them may be used afterwards.
    void close() {
        while (!m_handles.empty()) {
            ::dlclose(m_handles.back());
            m_handles.pop_back();
        }
    }

private:
    template <typename Names> void open(const Names& names) {
        for (const char* name : names) {
            void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                m_error = QString::fromLocal8Bit(::dlerror());
                return;
            }
            m_handles.push_back(handle);
        }
    }

    std::vector<void*> m_handles;
    QString m_error;
};

} // namespace talvoren
