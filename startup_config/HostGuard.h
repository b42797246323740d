#pragma once

#include <QString>

// True when LOCAL_IP and REMOTE_IP name two different hosts. When they name the same one, a
// step that deletes files on "both" hosts would treat this host's files as the partner's (the
// primary's archive clean-up would delete the mirror's own archives, applied or not): the step
// must refuse. Then this writes `procedure`'s error line and puts the reason into LastError.
bool hostsDistinct(const QString& procedure);
