#pragma once
// Test support of b2/: zones of groups and fields written out byte by byte, blank B2 records,
// and the B2 tables laid out in memory.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "enregistrements_b2.h"
#include "essai_facturation.h"
#include "zone_essai.h"

namespace kob::test {

// A coded length as the zone codec writes it (one byte below 128, 0x81 and one byte below 255,
// 0x82 and two bytes below 65535).
inline Octets longueur(uint64_t n) {
  if (n < 0x80) return {static_cast<uint8_t>(n)};
  if (n < 0xFF) return {0x81, static_cast<uint8_t>(n)};
  if (n < 0xFFFF) return {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
  return {0x83, static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
}

inline Octets champ(const Octets& valeur) {
  Octets o = longueur(valeur.size());
  o.insert(o.end(), valeur.begin(), valeur.end());
  return o;
}
inline Octets champ(const std::string& valeur) { return champ(octets(valeur)); }

inline Octets groupe(uint16_t id, const std::vector<Octets>& champs) {
  Octets contenu;
  for (const Octets& c : champs) {
    const Octets f = champ(c);
    contenu.insert(contenu.end(), f.begin(), f.end());
  }
  Octets o{static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
  const Octets l = longueur(contenu.size());
  o.insert(o.end(), l.begin(), l.end());
  o.insert(o.end(), contenu.begin(), contenu.end());
  return o;
}

inline Octets concat(std::initializer_list<Octets> parties) {
  Octets o;
  for (const Octets& p : parties) o.insert(o.end(), p.begin(), p.end());
  return o;
}

// A blank record of the identifier ("2A"...), optionally with bytes written at offsets.
inline Octets enregistrement(const char* id, std::initializer_list<std::pair<int, std::string>> ecrits = {}) {
  Octets e(LG_B2, ' ');
  e[0] = static_cast<uint8_t>(id[0]);
  e[POS_COMPLEMENT_B2] = static_cast<uint8_t>(id[1]);
  for (const auto& [pos, texte] : ecrits)
    for (std::size_t i = 0; i < texte.size(); ++i) e[pos + i] = static_cast<uint8_t>(texte[i]);
  return e;
}

inline Octets partie(std::initializer_list<const char*> ids) {
  Octets o;
  for (const char* id : ids) {
    const Octets e = enregistrement(id);
    o.insert(o.end(), e.begin(), e.end());
  }
  return o;
}

// The text of bytes [debut, debut + n) of a buffer.
inline std::string texte(const Octets& o, std::size_t debut, std::size_t n) {
  return std::string(o.begin() + static_cast<long>(debut), o.begin() + static_cast<long>(debut + n));
}

// The HMAC-SHA-256 of openssl's command line over the bytes under a key of 64 hexadecimal
// digits (64 hexadecimal digits; empty when openssl could not run), run without a shell.
inline std::string hmac_openssl(const Octets& donnees, const std::string& cle_hexa) {
  char modele[] = "/tmp/hmac_b2_XXXXXX";
  const int fd = mkstemp(modele);
  if (fd < 0) return "";
  if (write(fd, donnees.data(), donnees.size()) != static_cast<ssize_t>(donnees.size())) return "";
  close(fd);
  int tube[2];
  if (pipe(tube) != 0) return "";
  const std::string macopt = "hexkey:" + cle_hexa;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(tube[1], 1);
    close(tube[0]);
    execlp("openssl", "openssl", "dgst", "-sha256", "-mac", "HMAC", "-macopt", macopt.c_str(), "-r",
           modele, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(tube[1]);
  std::string sortie;
  char tampon[256];
  for (ssize_t n; (n = read(tube[0], tampon, sizeof tampon)) > 0;) sortie.append(tampon, n);
  close(tube[0]);
  int etat = 0;
  waitpid(pid, &etat, 0);
  unlink(modele);
  return sortie.substr(0, 64);
}

// Two lower-case hexadecimal digits per byte.
inline std::string hexa(const uint8_t* o, std::size_t n) {
  std::string t;
  char c[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(c, sizeof c, "%02x", o[i]);
    t += c;
  }
  return t;
}

}  // namespace kob::test
