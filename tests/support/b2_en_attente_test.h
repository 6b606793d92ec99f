#pragma once
// A B2 file waiting to be sent, as the batch chain leaves it for the mailbox transfer: the file
// in the folder's "B2" and its descriptor (.hib) naming the mail's subject, the practitioner and
// the fund's address; and the practitioner's mailbox login and the subject the teletransmission
// tests give it.
#include <cstddef>
#include <string>

#include "application_test.h"
#include "support_test.h"

namespace thelvane::test {

// The practitioner's mailbox (login and address) in the teletransmission tests.
inline constexpr const char* kLoginBoitePS = "ps1@thelvane.test";
// The subject of the B2 file 01ER012's mail.
inline constexpr const char* kSujetB2 = "FSE/00075112345/2026061509300000012/00001";

// "B2/<nom>.b2" of `taille` bytes of every value, and its descriptor "B2/<nom>.hib" whose section
// is the file's number (the last three characters of "01ER012") and whose subject is `sujet`.
inline void ecrire_b2_en_attente(const DossierApplication& dossier, const std::string& nom,
                                 const std::string& sujet, std::size_t taille) {
  std::string contenu;
  contenu.reserve(taille);
  for (std::size_t i = 0; i < taille; ++i) contenu.push_back(static_cast<char>((i * 131 + 7) % 256));
  ecrire_fichier(dossier.chemin("B2/" + nom + ".b2"), contenu);
  ecrire_fichier(dossier.chemin("B2/" + nom + ".hib"),
                 "[" + nom.substr(4, 3) + "]\r\nSMTP_Subject=" + sujet +
                     "\r\nNumPS=751123452\r\nType=FSE/B2\r\nAdresse=01751@751.01.rss.test\r\n"
                     "Liste=\r\n");
}

}  // namespace thelvane::test
