#pragma once
// The holder code's try counter of a CPS card stand-in. A card keeps its count of wrong codes in
// its chip: every program that uses the card sees the same count, after the card was taken out
// and back and after the module was reloaded. The stand-in keeps it beside the card's token, in
// SoftHSM2's token folder (which SoftHSM2 reads only for its sub-folders):
//
//   <token folder>/<serial>.essais         "echecs <n>\n": the wrong codes presented since the
//                                          last right one, <n> in decimal, 0 to 15, without a
//                                          leading zero; nothing else in the file
//   <token folder>/<serial>.essais.verrou  held (flock) by the process presenting a code, from
//                                          reading the count to writing the new one
//
// <serial> is the token's serial number, its trailing blanks dropped, each byte other than a
// letter or a digit written "_" and two hexadecimal digits. No counter file: a card that has never
// met a wrong code (a token just made). A file that does not read exactly as above (cut short,
// altered, a link, a folder) counts as a blocked code: a card whose count cannot be read is never
// taken to hold all its tries.
#include <optional>
#include <string>
#include <string_view>

namespace p11proxy {

inline constexpr int ECHECS_MAX = 15;  // the most tries a card is given (`essais`)

// The wrong codes that a counter file's text holds, or nothing when the text is not exactly one.
std::optional<int> lire_echecs(std::string_view texte);
// The counter file's text for `echecs` wrong codes (0 to ECHECS_MAX).
std::string texte_echecs(int echecs);

// SoftHSM2's token folder from the text of its configuration file: `directories.tokendir`, the
// last one given, else SoftHSM2's own default; nothing when the value is not an absolute path.
std::optional<std::string> dossier_des_jetons(std::string_view conf_softhsm);

// The counter file's name for the token of serial number `serie` (a CK_TOKEN_INFO field).
std::string nom_compteur(std::string_view serie);

// The wrong codes counted in the file `chemin`: 0 when there is no such file, nothing when what
// is there cannot be read as a counter.
std::optional<int> echecs_du_fichier(const std::string& chemin);

// The counter of one card, held against the other processes (and the other opens of this one)
// for the time of one code presentation.
class CompteurEssais {
 public:
  // Waits until the card's counter is free; nothing when its lock cannot be opened.
  static std::optional<CompteurEssais> prendre(const std::string& chemin);
  CompteurEssais(CompteurEssais&& autre) noexcept;
  CompteurEssais& operator=(CompteurEssais&&) = delete;
  CompteurEssais(const CompteurEssais&) = delete;
  ~CompteurEssais();

  std::optional<int> lire() const { return echecs_du_fichier(chemin_); }
  // Replaces the count (a whole new file, synced, then renamed over the old one); false when it
  // could not be kept.
  bool enregistrer(int echecs) const;

 private:
  CompteurEssais(std::string chemin, int verrou) : chemin_(std::move(chemin)), verrou_(verrou) {}
  std::string chemin_;
  int verrou_ = -1;
};

}  // namespace p11proxy
