// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <string>

// A local folder mounted read-only as a network share: sshfs speaks SFTP to
// OpenSSH's sftp-server through viduviza_share_relay, which delays every byte
// by a network's latency each way; no SSH daemon and no network take part.
// The share goes with the object, or when the program ends through std::exit;
// sshfs and the relay end when the program is killed. One at a time.
class ShareMount {
 public:
  // Mounts folder at mountPoint, made when missing, after removing a share
  // that an earlier run left there; relay is the path of viduviza_share_relay
  // and delayMs its delay each way; cacheOptions are sshfs's -o options for
  // what it and the kernel cache ("dir_cache=no", say). Exits the program
  // with a message when the share cannot be started or has not appeared
  // within ten seconds.
  ShareMount(const std::string& folder, const std::string& mountPoint, const std::string& relay,
             double delayMs, const std::string& cacheOptions);
  // Unmounts the share and waits for sshfs and the relay to end.
  ~ShareMount();

  // Whether the share still answers; false once sshfs or the relay has gone.
  bool Answers() const;

  ShareMount(const ShareMount&) = delete;
  ShareMount& operator=(const ShareMount&) = delete;

 private:
  static void ReleaseAtExit();
  void Release();

  std::string mountPoint_;
  pid_t sshfs_ = -1;
  pid_t relay_ = -1;
};
