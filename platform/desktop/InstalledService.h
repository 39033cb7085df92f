#pragma once

// The one pattern of the injectable services (dialogs, shell): a service
// installed by the program or a test (not owned), else a stand-in the
// service type provides.
template <class Service> class InstalledService {
public:
    static Service& get(Service& standIn) { return s_installed ? *s_installed : standIn; }
    static void install(Service* service) { s_installed = service; }

private:
    static inline Service* s_installed = nullptr;
};
