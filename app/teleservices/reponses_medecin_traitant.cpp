// Treating-physician and long-illness answers: the acknowledgement of a declaration
// (TeledeclarerMTResponse), the treating-physician enquiry (SI_INFOMT) and the list of long
// illnesses (listerResponse). Each is written as readable French sentences, then the enquiry
// and the list as a section of keys (MT, ALD) that the services read.
#include <string>

#include "cp1252.h"
#include "reponses_lecture.h"

namespace thelvane::teleservices {

using namespace thelvane::cp1252;

namespace {

// Each prefix ends with "|", so a leaf is simply appended: BL + "Nir|Num" gives
// "Envelope|Body|listerResponse|response|BENEFICIAIRE|Nir|Num". The longer prefixes are built from
// the shorter ones, and constants of one source file are initialised in the order they are
// written, so a prefix has to stay below the one it extends.
const std::string D = "Envelope|Body|TeledeclarerMTResponse|REPMTRAIT|";
const std::string I = "Envelope|Body|SI_INFOMT|";
const std::string BI = I + "BENEFICIAIRE|";
const std::string IMT = BI + "IMT|";
const std::string ADRESSE = IMT + "Adresse|";
const std::string L = "Envelope|Body|listerResponse|response|";
const std::string BL = L + "BENEFICIAIRE|";
const std::string ALD = BL + "ALD|";

// The characters [debut, debut + n) of a value, what of them it holds.
std::string morceau(const char* v, std::size_t debut, std::size_t n) {
  // A null value, as a lookup gives for an absent path, is cut like an empty one.
  const std::string s = v ? v : "";
  // substr throws when the start lies beyond the end, hence the test: a value too short for the
  // cut gives an empty text. From "2024-03-05T14:07:09", (11, 2) gives "14" and (11, 8) gives
  // "14:07:09".
  return debut < s.size() ? s.substr(debut, n) : std::string();
}

// The insured numbers, shared by the enquiry and the list: number "-" key, the certified one
// only when its first number is not empty.
bool nir_certifie(LectureReponse& l, const std::string& b) {
  // An empty number counts as absent here, whereas the callers test NirOD with present() alone.
  const char* n = l.valeur(b + "Nir|Num");
  return n != nullptr && *n != '\0';
}

// `nom` is the element under the beneficiary, "Nir" or "NirOD"; both hold a Num and a Cle, which
// is why one writer serves both.
void nir(LectureReponse& l, const std::string& b, const char* nom) {
  l.brut(l.valeur(b + nom + "|Num"));
  l.texte("-");
  l.brut(l.valeur(b + nom + "|Cle"));
}

// The beneficiary's birth and numbers as sentences, shared by the enquiry and the list.
void beneficiaire_lisible(LectureReponse& l, const std::string& b, const char* rang) {
  // The birth rank has another name in each answer, so the caller passes it in `rang`: "RangNai"
  // for the enquiry, "Rang" for the list.
  if (l.present(b + "DateNai")) {
    l.texte("\npour un bénéficiaire né le : "_w1252);
    l.iso(l.valeur(b + "DateNai"));
    l.texte("-");
    l.brut(l.valeur(b + rang));
  }
  if (nir_certifie(l, b)) {
    l.texte("\nNIR assuré/certifié : "_w1252);
    nir(l, b, "Nir");
  }
  if (l.present(b + "NirOD|Num")) {
    l.texte("\nNIR assuré : "_w1252);
    nir(l, b, "NirOD");
  }
}

// Street line: number, repetition index, street type and name.
void voie(LectureReponse& l) {
  l.brut(l.valeur(ADRESSE + "numeroVoie"));
  // The repetition index is optional: the space before it is written only with it, so a street
  // number without one is followed by a single space.
  if (const char* indice = l.valeur(ADRESSE + "indiceRepetition")) {
    l.texte(" ");
    l.brut(indice);
  }
  l.texte(" ");
  l.brut(l.valeur(ADRESSE + "typeVoie"));
  l.texte(" ");
  l.brut(l.valeur(ADRESSE + "nomVoie"));
}

// The physician's identifiers, up to the first empty one: f(rank).
template <class F>
void identifiants(LectureReponse& l, F&& f) {
  // The callback also receives the rank, because it reads the Identifiant||R value of the same
  // rank. Stopping at the first empty identifier means that a filled one after it is not written.
  const int32_t n = l.nombre(IMT + "Identifiant");
  for (int32_t k = 1; k <= n; ++k) {
    const char* id = l.valeur(IMT + "Identifiant", k);
    if (id == nullptr || *id == '\0') break;
    f(k, id);
  }
}

void ecrire_info_lisible(LectureReponse& l) {
  if (l.present(I + "MESSAGE|Code")) {
    // Temps is read once and cut by position, so it has to be of the form AAAA-MM-JJThh:mm:ss:
    // hours start at 11, minutes at 14, seconds at 17. "2024-03-05T14:07:09" ends the sentence
    // with "14h 07mn 09s".
    const char* temps = l.valeur(I + "Temps");
    l.texte("Réponse : "_w1252);
    l.plie(l.valeur(I + "MESSAGE|Libelle"));
    l.texte(" (");
    l.brut(l.valeur(I + "MESSAGE|Code"));
    l.texte(") le ");
    l.iso(temps);
    l.texte(" à "_w1252);
    l.brut(morceau(temps, 11, 2).c_str());
    l.texte("h ");
    l.brut(morceau(temps, 14, 2).c_str());
    l.texte("mn ");
    l.brut(morceau(temps, 17, 2).c_str());
    l.texte("s");
  }
  beneficiaire_lisible(l, BI, "RangNai");
  if (l.present(IMT + "Identifiant")) {
    l.texte("\n\nMédecin traitant : "_w1252);
    identifiants(l, [&](int32_t k, const char* id) {
      // The line feed goes before the second and later identifiers, so the first stays on the
      // title's line and none trails.
      if (k > 1) l.texte("\n");
      l.brut(id);
      l.texte(" (");
      l.brut(l.valeur(IMT + "Identifiant||R", k));
      l.texte(")");
    });
  }
  if (l.present(IMT + "NomUsage")) {
    l.texte("\nNom : ");
    l.brut(l.valeur(IMT + "NomUsage"));
    l.texte("\nPrénom : "_w1252);
    l.brut(l.valeur(IMT + "Prenom"));
  }
  if (l.present(ADRESSE + "commune")) {
    l.texte("\nAdresse :\n");
    // Without an address complement the pointer is null and the line is left out altogether,
    // rather than written blank.
    if (const char* complement = l.valeur(ADRESSE + "complement")) {
      l.brut(complement);
      l.texte("\n");
    }
    voie(l);
    l.texte("\n");
    l.brut(l.valeur(ADRESSE + "codePostal"));
    l.texte(" ");
    l.brut(l.valeur(ADRESSE + "commune"));
    l.texte("\n");
    l.brut(l.valeur(ADRESSE + "codePays"));
  }
}

void ecrire_info_section(LectureReponse& l) {
  // The section's title depends on the message code, as do the answer's date and the beneficiary's
  // keys; the physician's keys further down depend on the usage name instead.
  if (l.present(I + "MESSAGE|Code")) {
    const char* temps = l.valeur(I + "Temps");
    l.texte("\n\n[MT]\nReponse=");
    l.plie(l.valeur(I + "MESSAGE|Libelle"));
    l.texte(" (");
    l.brut(l.valeur(I + "MESSAGE|Code"));
    l.texte(")\nDate_reponse=");
    l.iso(temps);
    l.texte("\nHeure_reponse=");
    l.brut(morceau(temps, 11, 8).c_str());
    if (nir_certifie(l, BI)) {
      l.texte("\nNIR_certifie=");
      nir(l, BI, "Nir");
    }
    if (l.present(BI + "NirOD|Num")) {
      l.texte("\nNIR_assure=");
      nir(l, BI, "NirOD");
    }
    if (l.present(BI + "DateNai")) {
      l.texte("\nDate_naissance=");
      l.iso(l.valeur(BI + "DateNai"));
      l.texte("\nRang_naissance=");
      l.brut(l.valeur(BI + "RangNai"));
    }
  }
  // Everything below hangs on the usage name, Cle_patient included: an answer that names no
  // physician ends its section here.
  if (!l.present(IMT + "NomUsage")) return;
  l.texte("\nNom=");
  l.brut(l.valeur(IMT + "NomUsage"));
  l.texte("\nPrenom=");
  l.brut(l.valeur(IMT + "Prenom"));
  // The R value becomes part of the key itself, so each identifier has a line of the form
  // Identifiant_<R>=<id>.
  identifiants(l, [&](int32_t k, const char* id) {
    l.texte("\nIdentifiant_");
    l.brut(l.valeur(IMT + "Identifiant||R", k));
    l.texte("=");
    l.brut(id);
  });
  if (l.present(ADRESSE + "commune")) {
    l.texte("\nAdresse=");
    // The address has to fit on one key line, so a backslash replaces the line feeds of the
    // readable form; the optional complement brings its own separator.
    if (const char* complement = l.valeur(ADRESSE + "complement")) {
      l.brut(complement);
      l.texte("\\");
    }
    voie(l);
    l.texte("\\");
    l.brut(l.valeur(ADRESSE + "codePostal"));
    l.texte("\\");
    l.brut(l.valeur(ADRESSE + "commune"));
    l.texte("\\");
    l.brut(l.valeur(ADRESSE + "codePays"));
  }
  const char* naissance = l.valeur(BI + "DateNai");
  const char* assure = l.valeur(BI + "NirOD|Num");
  // The key needs both the birth date and the insured number; with one of them missing no partial
  // key is written. Born "1980-07-14" with rank 1, it reads "19800714/1/" followed by the number.
  if (naissance && assure) {
    l.texte("\nCle_patient=");
    l.brut((morceau(naissance, 0, 4) + morceau(naissance, 5, 2) + morceau(naissance, 8, 2)).c_str());
    l.texte("/");
    l.brut(l.valeur(BI + "RangNai"));
    l.texte("/");
    l.brut(assure);
  }
}

// ---- long illnesses

// Every value of `chemin` inside the current scope, written by `f`.
template <class F>
void dans_portee(LectureReponse& l, const std::string& chemin, int32_t n, F&& f) {
  // The ranks run over the whole answer, not over one entry, and `n` is the number of entries.
  // With three entries of which the first and third have an end date, DateFin has two values:
  // neither is in scope for entry 2, and rank 2 comes out at entry 3.
  for (int32_t m = 1; m <= n; ++m)
    if (const char* v = l.dans_portee(chemin, m)) f(v);
}

void entrer_ald(LectureReponse& l, int32_t t) {
  // The lookup is made for the scope it remembers, its value being unused. entrer_portee must
  // follow at once, as another lookup in between would replace what was remembered.
  l.valeur(ALD + "*", t);
  l.entrer_portee();
}

void ecrire_ald_lisible(LectureReponse& l) {
  if (l.present(L + "CR|Code")) {
    l.texte("Réponse : "_w1252);
    l.plie(l.valeur(L + "CR|Libelle"));
    l.texte(" [");
    l.brut(l.valeur(L + "CR|Code"));
    l.texte("]");
  }
  beneficiaire_lisible(l, BL, "Rang");
  const int32_t n = l.nombre(ALD + "*");
  // Nothing has entered a scope yet, so this return has none to reset.
  if (n <= 0) return;
  l.texte("\n\nListe des ALD avec code CIM 10 :\n");
  for (int32_t t = 1; t <= n; ++t) {
    entrer_ald(l, t);
    // One line per entry, each part after the label appearing only if the entry holds it: "> code
    // : label - CIM code < JJ/MM/AAAA (state)".
    l.texte("> ");
    dans_portee(l, ALD + "Code", n, [&](const char* v) { l.brut(v); });
    l.texte(" : ");
    dans_portee(l, ALD + "Libelle", n, [&](const char* v) { l.plie(v); });
    dans_portee(l, ALD + "CIM|Code", n, [&](const char* v) {
      l.texte(" - ");
      l.plie(v);
    });
    dans_portee(l, ALD + "DateFin", n, [&](const char* v) {
      l.texte(" < ");
      l.iso(v);
    });
    dans_portee(l, ALD + "Etat", n, [&](const char* v) {
      l.texte(" (");
      l.plie(v);
      l.texte(")");
    });
    l.texte("\n");
  }
  // The last entry's scope is still current after the loop; left so, it would restrict later
  // scoped lookups to that entry.
  l.initialiser_portee();
}

void ecrire_ald_section(LectureReponse& l) {
  if (l.present(L + "CR|Code")) {
    l.texte("\n[ALD]\nReponse=");
    l.plie(l.valeur(L + "CR|Libelle"));
    l.texte(" (");
    l.brut(l.valeur(L + "CR|Code"));
    l.texte(")");
  }
  if (l.present(BL + "DateNai")) {
    l.texte("\nDate_naissance=");
    l.iso(l.valeur(BL + "DateNai"));
    l.texte("\nRang_naissance=");
    l.brut(l.valeur(BL + "Rang"));
  }
  if (nir_certifie(l, BL)) {
    l.texte("\nNIR_certifie=");
    nir(l, BL, "Nir");
  }
  if (l.present(BL + "NirOD|Num")) {
    l.texte("\nNIR_assure=");
    nir(l, BL, "NirOD");
  }
  const int32_t n = l.nombre(ALD + "*");
  if (n <= 0) return;
  // How a value is written: unchanged, folded to one byte per character, or turned from AAAA-MM-JJ
  // into JJ/MM/AAAA.
  enum Forme { kBrut, kPlie, kDate };
  const struct {
    const char* cle;
    const char* chemin;
    Forme forme;
  } cles[] = {{"\nCode=", "Code", kBrut},
              {"\nLibelle=", "Libelle", kPlie},
              {"\nCIM10=", "CIM|Code", kBrut},
              {"\nEtat=", "Etat", kPlie},
              {"\nDate_fin=", "DateFin", kDate}};
  // The loops are turned round compared with the readable list: one key per line, holding that
  // field of the successive entries. Each entry's scope is therefore entered again for each key.
  for (const auto& c : cles) {
    l.texte(c.cle);
    for (int32_t t = 1; t <= n; ++t) {
      // The "+" is written even when an entry has no value, so position t belongs to entry t under
      // each key: two entries of which only the first ends give "Date_fin=31/12/2025+Sans date".
      if (t > 1) l.texte("+");
      entrer_ald(l, t);
      bool vu = false;
      dans_portee(l, ALD + c.chemin, n, [&](const char* v) {
        vu = true;
        if (c.forme == kBrut) l.brut(v);
        if (c.forme == kPlie) l.plie(v);
        if (c.forme == kDate) l.iso(v);
      });
      // Only the end date gets a text when missing; for the other keys the place between the "+"
      // signs stays empty.
      if (!vu && c.forme == kDate) l.texte("Sans date");
    }
  }
  l.initialiser_portee();
}

}  // namespace

// The paths here must match those ecrire_declaration_mt reads: one that is read without being
// watched comes back empty and is counted by chemins_non_surveilles.
void surveiller_declaration_mt(std::vector<std::string>& c) {
  for (const char* s : {"Temps", "DECLARATION|Numero", "DECLARATION|ORGANISME|GrandRegime",
                        "DECLARATION|ORGANISME|Organisme", "DECLARATION|ORGANISME|Nom"})
    c.push_back(D + s);
}

void ecrire_declaration_mt(LectureReponse& l) {
  // The time stamp stands for the whole acknowledgement: without it nothing is written, not even
  // the title.
  if (!l.present(D + "Temps")) return;
  l.texte("Réponse :\n déclaration numéro : "_w1252);
  l.brut(l.valeur(D + "DECLARATION|Numero"));
  l.texte(" du ");
  l.iso(l.valeur(D + "Temps"));
  l.texte("\n envoyée par le régime : "_w1252);
  l.brut(l.valeur(D + "DECLARATION|ORGANISME|GrandRegime"));
  l.texte(" caisse : ");
  l.brut(l.valeur(D + "DECLARATION|ORGANISME|Organisme"));
  l.texte(" (");
  l.brut(l.valeur(D + "DECLARATION|ORGANISME|Nom"));
  l.texte(")");
}

void surveiller_info_mt(std::vector<std::string>& c) {
  for (const char* s : {"MESSAGE|Code", "MESSAGE|Libelle", "Temps"}) c.push_back(I + s);
  // This answer names the birth rank RangNai, unlike the list of long illnesses.
  for (const char* s : {"DateNai", "RangNai", "Nir|Num", "Nir|Cle", "NirOD|Num", "NirOD|Cle"})
    c.push_back(BI + s);
  for (const char* s : {"Identifiant", "Identifiant||R", "NomUsage", "Prenom"})
    c.push_back(IMT + s);
  for (const char* s : {"complement", "numeroVoie", "indiceRepetition", "typeVoie", "nomVoie",
                        "codePostal", "commune", "codePays"})
    c.push_back(ADRESSE + s);
}

void ecrire_info_mt(LectureReponse& l) {
  ecrire_info_lisible(l);
  ecrire_info_section(l);
}

void surveiller_liste_ald(std::vector<std::string>& c) {
  for (const char* s : {"CR|Code", "CR|Libelle"}) c.push_back(L + s);
  for (const char* s : {"DateNai", "Rang", "Nir|Num", "Nir|Cle", "NirOD|Num", "NirOD|Cle"})
    c.push_back(BL + s);
  // "*" has to be watched beside the leaves, since its values give both the number of entries and
  // the scope of each.
  for (const char* s : {"*", "Code", "Libelle", "CIM|Code", "DateFin", "Etat"})
    c.push_back(ALD + s);
}

void ecrire_liste_ald(LectureReponse& l) {
  ecrire_ald_lisible(l);
  ecrire_ald_section(l);
}

}  // namespace thelvane::teleservices
