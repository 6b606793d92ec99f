// libFuzzer harness of the mail client's reply readers: what a mail server sends, cut into
// receptions anywhere. The first byte chooses the command whose reply is read (the greeting or
// an SMTP command, USER, PASS, STAT, RETR, LIST, DELE); the rest is split into receptions at
// each 0xFF byte. Whatever the bytes: an SMTP reply is asked for more exactly while its final
// "ddd " line has not come; a POP3 status line is read to its line feed and -ERR gives the
// command's refusal; a RETR answer that ends stores exactly the bytes between its status line
// and its terminating ".\r\n", and while it goes on the file holds a prefix of them. Past the
// protocols' bounds (a reply or status line longer than 512 bytes, an SMTP reply over 64 KB) the
// reply is refused as too long, and only then.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "banc_fuzz.h"
#include "client_courrier.h"

namespace client_courrier_fuzz {

using banc_fuzz::exiger;

std::string contenu(const std::string& chemin) {
  std::string s;
  if (FILE* f = std::fopen(chemin.c_str(), "rb")) {
    char b[4096];
    std::size_t n;
    while ((n = std::fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
    std::fclose(f);
  }
  return s;
}

void exercer(const uint8_t* entree, size_t taille) {
  if (taille == 0) return;
  static const char* const kCommandes[] = {"", "MAIL FROM:<a@b>\r\n", "USER ps1\r\n",
                                           "PASS x\r\n", "STAT\r\n", "RETR 1\r\n", "LIST\r\n",
                                           "DELE 1\r\n"};
  const std::size_t choix = entree[0] % (sizeof kCommandes / sizeof kCommandes[0]);
  const std::string commande = kCommandes[choix];
  const bool smtp = choix <= 1;
  const bool retr = commande.rfind("RETR", 0) == 0;
  const bool liste = retr || commande.rfind("LIST", 0) == 0;

  std::vector<std::string> receptions(1);
  for (size_t i = 1; i < taille; ++i) {
    if (entree[i] == 0xFF) {
      receptions.emplace_back();
    } else {
      receptions.back().push_back(static_cast<char>(entree[i]));
    }
  }

  const std::string chemin = banc_fuzz::dossier() + "/retr.txt";
  FILE* f = retr ? std::fopen(chemin.c_str(), "wb") : nullptr;
  Courrier_DebutReponse(f);
  std::string flux;
  int32_t v = kVerifLireEncore;
  for (const std::string& r : receptions) {
    if (r.empty()) continue;  // a reception has at least one byte
    flux += r;
    v = smtp ? Smtp_VerifierReponse(commande.c_str(), 0, r.c_str(), static_cast<int32_t>(r.size()))
             : Pop_VerifierReponse(commande.c_str(), 0, r.c_str(), static_cast<int32_t>(r.size()));
    exiger(v >= kVerifSuivante && v <= kVerifDepassement);
    if (v != kVerifLireEncore) break;
  }
  if (f) std::fclose(f);
  Courrier_DebutReponse(nullptr);

  // The longest line of what was read (bytes before a line feed, or at the end).
  std::size_t ligne_max = 0, courante = 0;
  for (char c : flux) {
    courante = c == '\n' ? 0 : courante + 1;
    ligne_max = std::max(ligne_max, courante);
  }
  if (smtp) {
    const bool trop = ligne_max > 512 || flux.size() > 128 * 512;
    exiger((v == kVerifDepassement) == trop);
    if (trop) return;
    const std::size_t n = Smtp_LongueurReponse(flux);
    if (v == kVerifLireEncore) exiger(n == 0);
    if (v == kVerifSuivante || v == kVerifRefus) {
      exiger(n != 0);
      exiger((v == kVerifRefus) == (flux[0] == '4' || flux[0] == '5'));
    }
    return;
  }
  const std::size_t lf = flux.find('\n');
  const bool statut_trop_long = (lf == std::string::npos ? flux.size() : lf) > 512;
  exiger((v == kVerifDepassement) == statut_trop_long);
  if (statut_trop_long) return;
  if (lf == std::string::npos) {
    exiger(v == kVerifLireEncore || flux.empty());
    return;
  }
  const bool refus = flux.rfind("-ERR", 0) == 0;
  if (refus) {
    const int32_t attendu = commande.rfind("USER", 0) == 0   ? kVerifLoginRefuse
                            : commande.rfind("PASS", 0) == 0 ? kVerifMotDePasseRefuse
                                                             : kVerifRefus;
    exiger(v == attendu);
    return;
  }
  if (!liste) {
    exiger(v == kVerifSuivante);
    return;
  }
  const std::string corps = flux.substr(lf + 1);
  const bool termine = corps == ".\r\n" || (flux.size() >= 5 && flux.ends_with("\r\n.\r\n"));
  exiger((v == kVerifSuivante) == termine);
  if (!retr) return;
  const std::string stocke = contenu(chemin);
  if (termine) {
    exiger(stocke == corps.substr(0, corps.size() - 3));
  } else {
    exiger(corps.rfind(stocke, 0) == 0);
  }
}

}  // namespace client_courrier_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  client_courrier_fuzz::exercer(data, size);
  return 0;
}
#endif
