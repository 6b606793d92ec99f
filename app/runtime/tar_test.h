#pragma once
// Test support for archives: tar entries as other writers make them, gzip streams, and the
// system's tar.
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tar.h"

namespace thelvane::test {

// The bytes as one gzip stream, as the update servers and the archive writers send them.
inline std::string gzip(const std::string& octets) {
  z_stream flux{};
  deflateInit2(&flux, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string sortie(deflateBound(&flux, octets.size()), '\0');
  flux.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(octets.data()));
  flux.avail_in = static_cast<uInt>(octets.size());
  flux.next_out = reinterpret_cast<Bytef*>(sortie.data());
  flux.avail_out = static_cast<uInt>(sortie.size());
  deflate(&flux, Z_FINISH);
  sortie.resize(flux.total_out);
  deflateEnd(&flux);
  return sortie;
}

// A tar header with the given name, size, type flag and link name (mode 0644, time 0).
inline std::string entete_tar(const std::string& nom, std::size_t taille, char type = '0',
                              const std::string& lien = "") {
  std::string bloc(kTailleBlocTar, '\0');
  bloc.replace(0, nom.size(), nom);
  bloc.replace(100, 7, "0000644");
  char nombre[16];
  std::snprintf(nombre, sizeof nombre, "%011zo", taille);
  bloc.replace(124, 11, nombre);
  bloc.replace(136, 11, "00000000000");
  bloc[156] = type;
  bloc.replace(157, lien.size(), lien);
  return bloc;
}

// The data padded to whole 512-byte blocks.
inline std::string blocs_tar(const std::string& donnees) {
  std::string bloc = donnees;
  bloc.resize((donnees.size() + kTailleBlocTar - 1) / kTailleBlocTar * kTailleBlocTar, '\0');
  return bloc;
}

// A regular file's header and data.
inline std::string entree_tar(const std::string& nom, const std::string& donnees) {
  return entete_tar(nom, donnees.size()) + blocs_tar(donnees);
}

// Runs /bin/tar with the arguments (fork and exec, no shell); its exit status.
inline int tar_systeme(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "/bin/tar");
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  int statut = 0;
  if (pid < 0 || waitpid(pid, &statut, 0) != pid) return -1;
  return WIFEXITED(statut) ? WEXITSTATUS(statut) : -1;
}

}  // namespace thelvane::test
