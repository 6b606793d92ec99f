#pragma once
// What the answer families share: read access to the scanned answer by path (names without
// namespace prefix), with the two scopes of the runtime's collection, and the writing of the
// answer text into the exchange's window in the value forms of the answers.
//
// Scopes. A value lookup remembers (position of the value found, position of the next value of
// the same path, or 0); entering a scope makes that the current scope; a value lies inside the
// current scope when its position is greater than the start and, unless the end is 0, smaller
// than the end. The lookups below keep every position as read (up to 99,999,999): none is
// narrowed, so the scoped loops stay right on answers of any size the scanner takes.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "xml.h"

namespace thelvane::teleservices {

class LectureReponse {
 public:
  // `surveilles`: every path the families read (without prefix), watched or not in this answer
  // (a family's paths are only watched once its answer element starts); absent, they read empty.
  LectureReponse(CollecteXML* collecte, const std::vector<std::string>& surveilles,
                 int64_t fenetre, const char* fichier, std::string_view reponse);

  // ---- lookups (paths without prefix)
  int32_t nombre(const std::string& chemin);
  bool present(const std::string& chemin) { return nombre(chemin) > 0; }
  // Value n (from 1) or null; remembers its scope.
  const char* valeur(const std::string& chemin, int32_t n = 1);
  // Value n when it lies inside the current scope, else null; remembers its scope either way.
  const char* dans_portee(const std::string& chemin, int32_t n);
  // The ranks (from 1) of the values inside the current scope: [premier, dernier], empty when
  // premier > dernier. The values of one path come in document order.
  std::pair<int32_t, int32_t> plage_dans_portee(const std::string& chemin);
  void entrer_portee();
  void initialiser_portee();

  // ---- writing. A value comes from the server: CR, LF and NUL in it (folding included, which
  // makes them of U+010A, U+0100 ...) become blanks, so that it stays on its line.
  void texte(std::string_view fixe);  // the decoder's own text, as is (Windows-1252)
  void entier(int32_t n);
  void brut(const char* valeur);          // the recorded text unchanged
  void plie(const char* valeur);          // each UTF-8 character as one byte
  void windows1252(const char* valeur);   // UTF-8 text as Windows-1252 ('?' where it has none)
  void plie_entites(const char* valeur);  // folded, then entities decoded (values < 1024 bytes)
  void iso(const char* valeur);           // AAAA-MM-JJ... as JJ/MM/AAAA

  const char* fichier() const { return fichier_; }
  // The answer's bytes, for the families that cut raw markup out of it.
  std::string_view reponse() const { return reponse_; }
  int64_t fenetre() const { return fenetre_; }
  // Lookups of paths that were not watched (a family table out of step with its code).
  int32_t chemins_non_surveilles() const { return nonSurveilles_; }

 private:
  struct Liste {
    std::vector<int32_t> positions;
    std::vector<const char*> valeurs;
  };
  const Liste* liste(const std::string& chemin);
  const char* retenir(const Liste* l, int32_t n);
  bool dans(int32_t position) const;
  void valeur_propre(std::string s);

  int64_t fenetre_;
  const char* fichier_;
  std::string_view reponse_;
  std::unordered_map<std::string, Liste> listes_;
  int32_t memoireDebut_ = 0, memoireFin_ = 0;
  int32_t debut_ = 0, fin_ = 0;
  int32_t nonSurveilles_ = 0;
};

// Each UTF-8 character as the low byte of its code point; an invalid sequence gives '?'.
std::string plier_utf8(std::string_view texte);
// The UTF-8 text in Windows-1252, the character set of the flux files and of the boxes that show
// them: a character Windows-1252 has no byte for, or an invalid sequence, gives '?'.
std::string vers_windows1252(std::string_view texte);

// The families: the paths each one reads (watched before the scan) and its writer.
struct FamilleReponse {
  std::vector<std::string_view> racines;  // local names of its answer elements, under Body
  void (*surveiller)(std::vector<std::string>& chemins);
  void (*ecrire)(LectureReponse& l);
};

// The shared medical record's answers (bit 0), watched before the scan: its clinical document
// is an answer of its own, not an element under the envelope's Body.
void surveiller_dossier_medical(std::vector<std::string>& c);
void ecrire_dossier_medical(LectureReponse& l);

// In the order the answer text takes them.
void surveiller_historique(std::vector<std::string>& c);
void ecrire_historique(LectureReponse& l);
void surveiller_declaration_mt(std::vector<std::string>& c);
void ecrire_declaration_mt(LectureReponse& l);
void surveiller_info_mt(std::vector<std::string>& c);
void ecrire_info_mt(LectureReponse& l);
void surveiller_arret_travail(std::vector<std::string>& c);
void ecrire_arret_travail(LectureReponse& l);
void surveiller_liste_ald(std::vector<std::string>& c);
void ecrire_liste_ald(LectureReponse& l);
void surveiller_droits(std::vector<std::string>& c);
void ecrire_droits(LectureReponse& l);
void surveiller_identite(std::vector<std::string>& c);
void ecrire_identite(LectureReponse& l);
void surveiller_feuilles_soins(std::vector<std::string>& c);
void ecrire_feuilles_soins(LectureReponse& l);
void surveiller_complementaires(std::vector<std::string>& c);
void ecrire_complementaires(LectureReponse& l);
void surveiller_carte_patient(std::vector<std::string>& c);
void ecrire_carte_patient(LectureReponse& l);

}  // namespace thelvane::teleservices
