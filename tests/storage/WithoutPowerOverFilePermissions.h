#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quorvel::test {

// Root reads and writes every file whatever its permissions: the calling thread gives that power up for the
// life of the object (capabilities belong to each thread), as any other user never had it.
class WithoutPowerOverFilePermissions {
public:
    WithoutPowerOverFilePermissions()
    {
        m_held = syscall(SYS_capget, &m_header, m_saved) == 0;
        if (!m_held)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        syscall(SYS_capset, &m_header, reduced);
    }
    ~WithoutPowerOverFilePermissions()
    {
        if (m_held)
            syscall(SYS_capset, &m_header, m_saved);
    }
    WithoutPowerOverFilePermissions(const WithoutPowerOverFilePermissions&) = delete;
    WithoutPowerOverFilePermissions& operator=(const WithoutPowerOverFilePermissions&) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_held = false;
};

} // namespace quorvel::test
