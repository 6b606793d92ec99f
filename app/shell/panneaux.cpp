/*
 * Keeps one shared record of the texts and lights the window shows, and changes it under a mutex.
 * A write goes from Panneaux_Stocker into stocker, whose switch maps the field code to a fixed
 * char array and to a way of writing it: replace, append, join with a separator, take the last
 * item off, or clear a section. The helpers write through a span over the array, so the bounds
 * come from the record's own declaration. A store that returns non-zero is announced to the
 * follower once the lock is released, while a change of light is not announced. Readers get a copy
 * of the whole record.
 */
#include "panneaux.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace {

// The records, and the lock that keeps a drawing from copying a field half written.
struct Panneaux {
  std::mutex verrou;
  PanneauxInformation p;
  // Atomic because it is read after the lock has been released, possibly while another thread
  // replaces it.
  std::atomic<void (*)(int32_t)> suivi{nullptr};
};

// The static is built on the first call, under the language's own guard, so the first callers may
// come from different threads.
Panneaux& panneaux() {
  static Panneaux p;
  return p;
}

using Champ = std::span<char>;

// strnlen stops at the end of the array, so a field without a terminator gives its full size
// instead of a read past it.
std::size_t longueur(Champ c) { return strnlen(c.data(), c.size()); }
// One byte is held back for the terminator: the 3-byte facture_texte98 takes 2 characters. The
// span must not be empty, or the subtraction wraps round.
std::size_t capacite(Champ c) { return c.size() - 1; }

void vider(Champ c) { std::fill(c.begin(), c.end(), '\0'); }

// The size is checked before anything is cleared, so a refused text leaves the old value whole.
// Clearing the full array first supplies the terminator and removes the tail of a longer previous
// text.
int32_t definir(Champ c, std::string_view texte) {
  if (texte.size() > capacite(c)) return 0;
  vider(c);
  std::memcpy(c.data(), texte.data(), texte.size());
  return 1;
}

// Either the whole text is added or nothing is; there is no truncation. An empty text counts as
// stored and returns 1, even on a full field.
int32_t ajouter(Champ c, std::string_view texte) {
  const std::size_t n = longueur(c);
  if (n + texte.size() > capacite(c)) return 0;
  std::memcpy(c.data() + n, texte.data(), texte.size());
  c[n + texte.size()] = '\0';
  return 1;
}

bool plein(Champ c) { return longueur(c) >= capacite(c); }

// A one-character flag set from the text's first character.
int32_t premier_caractere(Champ c, std::string_view texte) {
  c[0] = texte.empty() ? '\0' : texte[0];
  c[1] = '\0';
  return 1;
}

// "-" unless the field is full, then the text.
int32_t ajouter_tiret(Champ c, std::string_view texte) {
  // The dash and the text are two separate appends. In a 32-byte field already holding 28
  // characters the dash fits (29), but a 3-character text would need 32 of the 31 available and is
  // refused; the dash stays and the result is 1.
  int32_t stocke = 0;
  if (!plein(c)) stocke = ajouter(c, "-");
  return ajouter(c, texte) | stocke;
}

// "<avant>" when the text is not empty and there is room, the text, then "<apres>".
int32_t ajouter_entoure(Champ c, std::string_view avant, std::string_view texte,
                        std::string_view apres) {
  // Each part is tried on its own and the result is 1 as soon as one is accepted. With " (" and
  // ")", "AB" followed by "C" becomes "AB (C)".
  int32_t stocke = 0;
  if (!texte.empty()) stocke |= ajouter(c, avant);
  stocke |= ajouter(c, texte);
  stocke |= ajouter(c, apres);
  return stocke;
}

// The item with "+" before it when the list is not empty (an empty item as a blank when asked).
int32_t ajouter_element(Champ c, std::string_view element, bool vide_en_blanc) {
  // The blank keeps the item's position. Adding "" and then "5" gives " +5"; without the blank the
  // list would still be empty at the second call and would hold just "5".
  if (vide_en_blanc && element.empty()) element = " ";
  // The separator and the item are joined first and appended in one go, so a list that is too full
  // never receives a "+" without its item.
  std::string texte = longueur(c) == 0 ? std::string() : std::string("+");
  texte += element;
  return ajouter(c, texte);
}

// Removes the last item; `garder_plus` keeps the "+" before it.
int32_t retirer_element(Champ c, bool garder_plus) {
  const std::string_view liste(c.data(), longueur(c));
  const std::size_t plus = liste.rfind('+');
  // With "a+b+c" the cut leaves "a+b", or "a+b+" when the plus is kept. A list with a single item
  // has no "+" and is emptied; an empty list stays empty and still returns 1.
  const std::size_t fin = plus == std::string_view::npos ? 0 : (garder_plus ? plus + 1 : plus);
  std::fill(c.begin() + static_cast<std::ptrdiff_t>(fin), c.end(), '\0');
  return 1;
}

template <std::size_t N>
Champ champ(std::array<char, N>& a) {
  // N is deduced from the array, so changing a field's size in the record changes its capacity
  // here without touching the switch.
  return Champ(a.data(), N);
}

// Must be called with the lock held, as it writes to the record without taking it. Returns 0 for
// an unknown code or a refused text, which also keeps the follower from being called.
int32_t stocker(PanneauxInformation& p, int32_t code, std::string_view t) {
  switch (code) {
    case 1:
      vider(champ(p.etat_texte));
      p.etat_sorte = 1;
      return 1;
    case 2:
    case 3:
      // Checked before the kind changes: a refused error text must not turn the message already on
      // display into an error.
      if (t.size() > capacite(champ(p.etat_texte))) return 0;
      p.etat_sorte = code == 2 ? 1 : 2;
      return definir(champ(p.etat_texte), t);
    case 11: {
      // A default-built record supplies the start-up values. The section is cleared field by
      // field, so a field added to it in the record has to be added here too, or it would survive
      // the clear; the same holds for codes 21, 41, 71 and 101.
      const PanneauxInformation neuf;
      p.ps_voyant = 0;
      p.ps_ligne1a = neuf.ps_ligne1a;
      p.ps_ligne1b = neuf.ps_ligne1b;
      p.ps_entete = neuf.ps_entete;
      p.ps_num_facturation = neuf.ps_num_facturation;
      p.ps_ligne2 = neuf.ps_ligne2;
      p.ps_petite_ligne = neuf.ps_petite_ligne;
      p.ps_petit_texte = neuf.ps_petit_texte;
      p.ps_petit_texte2 = neuf.ps_petit_texte2;
      return 1;
    }
    case 12: return definir(champ(p.ps_ligne1a), t);
    case 13: return definir(champ(p.ps_ligne1b), t);
    case 14: return definir(champ(p.ps_entete), t);
    case 15: return definir(champ(p.ps_num_facturation), t);
    case 16: return definir(champ(p.ps_ligne2), t);
    case 17: return definir(champ(p.ps_petite_ligne), t);
    case 18: return definir(champ(p.ps_petit_texte), t);
    case 19: return definir(champ(p.ps_petit_texte2), t);
    case 21: {
      const PanneauxInformation neuf;
      p.benef_voyant = 0;
      p.benef_nom = neuf.benef_nom;
      p.benef_prenom = neuf.benef_prenom;
      p.benef_adresse = neuf.benef_adresse;
      p.benef_qualite = neuf.benef_qualite;
      p.benef_numero = neuf.benef_numero;
      p.benef_naissance = neuf.benef_naissance;
      p.benef_marque = neuf.benef_marque;
      p.benef_droits_amc = neuf.benef_droits_amc;
      p.benef_immatriculation = neuf.benef_immatriculation;
      p.benef_amc1 = neuf.benef_amc1;
      p.benef_amc2 = neuf.benef_amc2;
      p.benef_ald = neuf.benef_ald;
      p.benef_texte56 = neuf.benef_texte56;
      p.benef_medecin_traitant = neuf.benef_medecin_traitant;
      p.benef_amc_identifiant = neuf.benef_amc_identifiant;
      p.benef_amc_texte = neuf.benef_amc_texte;
      p.benef_texte65 = neuf.benef_texte65;
      p.benef_texte66 = neuf.benef_texte66;
      return 1;
    }
    case 22: return definir(champ(p.benef_nom), t);
    case 23: return definir(champ(p.benef_prenom), t);
    case 25: return definir(champ(p.benef_adresse), t);
    case 26: return definir(champ(p.benef_qualite), t);
    case 27: return definir(champ(p.benef_numero), t);
    // Completes the number begun by code 27. The field takes 15 characters, so 13 followed by 2
    // just fill it, and a longer second part is refused whole.
    case 28: return ajouter(champ(p.benef_numero), t);
    case 29: return definir(champ(p.benef_naissance), t);
    case 30: return ajouter_tiret(champ(p.benef_naissance), t);
    case 31:
      // A text of two or more characters is refused here, whereas codes 55, 57 and 75 keep its
      // first character. An empty text clears the flag.
      return t.size() < 2 ? premier_caractere(champ(p.benef_marque), t) : 0;
    case 32:
      return t.size() < 2 ? premier_caractere(champ(p.benef_droits_amc), t) : 0;
    case 33: return ajouter_entoure(champ(p.benef_nom), " (", t, ")");
    case 34: return definir(champ(p.benef_immatriculation), t);
    case 35: return ajouter(champ(p.benef_immatriculation), t);
    case 36: return definir(champ(p.benef_amc1), t);
    case 37: return definir(champ(p.benef_amc2), t);
    case 41: {
      // Only the insured person's own fields are cleared; codes 55 to 67 write to the
      // beneficiary's section and are cleared by code 21.
      const PanneauxInformation neuf;
      p.assure_nom = neuf.assure_nom;
      p.assure_prenom = neuf.assure_prenom;
      p.assure_adresse = neuf.assure_adresse;
      p.assure_qualite = neuf.assure_qualite;
      p.assure_numero = neuf.assure_numero;
      p.assure_naissance = neuf.assure_naissance;
      p.assure_texte51 = neuf.assure_texte51;
      p.assure_texte52 = neuf.assure_texte52;
      p.assure_texte53 = neuf.assure_texte53;
      p.assure_regime = neuf.assure_regime;
      return 1;
    }
    case 42: return definir(champ(p.assure_nom), t);
    case 43: return definir(champ(p.assure_prenom), t);
    case 44: return definir(champ(p.assure_adresse), t);
    case 45: return definir(champ(p.assure_qualite), t);
    case 46: return definir(champ(p.assure_numero), t);
    case 47: return ajouter(champ(p.assure_numero), t);
    case 48: return definir(champ(p.assure_naissance), t);
    case 49: return ajouter_tiret(champ(p.assure_naissance), t);
    case 51: return definir(champ(p.assure_texte51), t);
    case 52: return definir(champ(p.assure_texte52), t);
    case 53: return definir(champ(p.assure_texte53), t);
    case 54: return definir(champ(p.assure_regime), t);
    case 55: return premier_caractere(champ(p.benef_ald), t);
    case 56: return definir(champ(p.benef_texte56), t);
    case 57: return premier_caractere(champ(p.benef_medecin_traitant), t);
    case 58: return definir(champ(p.benef_amc_identifiant), t);
    case 59:
    case 60:
    // Each of these codes adds a further part after the value set by code 58, so they depend on
    // the order of calls: "A", then "B" and "C", reads "A-B-C".
    case 61: return ajouter_tiret(champ(p.benef_amc_identifiant), t);
    case 62:
    case 63: return ajouter_tiret(champ(p.benef_amc_texte), t);
    case 64: return definir(champ(p.benef_amc_texte), t);
    case 65: return definir(champ(p.benef_texte65), t);
    case 66: {
      // The view cannot be written through, so the replacement is made on a copy. It is one
      // character for one, so the length check is unaffected.
      std::string sans_dollar(t);
      for (char& c : sans_dollar)
        if (c == '$') c = ' ';
      return definir(champ(p.benef_texte66), sans_dollar);
    }
    case 67: return ajouter_entoure(champ(p.benef_amc_identifiant), "_<", t, ">");
    case 71: {
      const PanneauxInformation neuf;
      p.facture_voyant = 0;
      p.facture_texte72 = neuf.facture_texte72;
      p.facture_numero = neuf.facture_numero;
      p.facture_texte74 = neuf.facture_texte74;
      p.facture_tp_amo = neuf.facture_tp_amo;
      p.facture_tp_amc = neuf.facture_tp_amc;
      p.facture_nature = neuf.facture_nature;
      p.facture_texte78 = neuf.facture_texte78;
      p.facture_texte96 = neuf.facture_texte96;
      p.facture_texte97 = neuf.facture_texte97;
      p.facture_texte98 = neuf.facture_texte98;
      p.liste_a = neuf.liste_a;
      p.liste_b = neuf.liste_b;
      p.liste_c = neuf.liste_c;
      p.liste_d = neuf.liste_d;
      // The letter goes back to zero with the lists, which lets the next code 85, 86 or 87 choose
      // it again.
      p.liste_d_sorte = '\0';
      p.liste_e = neuf.liste_e;
      p.liste_f = neuf.liste_f;
      p.liste_g = neuf.liste_g;
      p.liste_h = neuf.liste_h;
      p.liste_i = neuf.liste_i;
      p.liste_j = neuf.liste_j;
      p.liste_k = neuf.liste_k;
      p.liste_l = neuf.liste_l;
      return 1;
    }
    case 72: return definir(champ(p.facture_texte72), t);
    case 73: return definir(champ(p.facture_numero), t);
    case 74: return definir(champ(p.facture_texte74), t);
    case 75: return premier_caractere(champ(p.facture_tp_amo), t);
    case 76: return definir(champ(p.facture_tp_amc), t);
    case 77: return definir(champ(p.facture_nature), t);
    case 78: return definir(champ(p.facture_texte78), t);
    case 96: return definir(champ(p.facture_texte96), t);
    case 97: return definir(champ(p.facture_texte97), t);
    case 98: return definir(champ(p.facture_texte98), t);
    case 79: return ajouter_element(champ(p.liste_a), t, false);
    case 80: return ajouter_element(champ(p.liste_b), t, false);
    case 81: {
      Champ c = champ(p.liste_c);
      // Opens a new item only after an existing one, so the list never starts with a separator.
      // With a single free byte the list is not full, but "+ " does not fit and is refused.
      return longueur(c) != 0 && !plein(c) ? ajouter(c, "+ ") : 0;
    }
    case 82:
    case 83: {
      // The item takes the place of the blank of a trailing "+ "; a blank closes it.
      Champ c = champ(p.liste_c);
      const std::size_t n = longueur(c);
      // From an empty list, "A" gives "A ", code 81 gives "A + ", and "B" then gives "A +B ". The
      // test on n keeps both indexes inside the array. If the item is refused, the closing blank
      // below puts the "+ " back as it was.
      if (n >= 2 && c[n - 2] == '+' && c[n - 1] == ' ') c[n - 1] = '\0';
      const int32_t stocke = ajouter(c, t);
      return ajouter(c, " ") | stocke;
    }
    case 84: return ajouter(champ(p.liste_c), t);
    case 85:
    case 86:
      // The first item decides the letter; later codes leave it alone until code 71, even when
      // they are of the other kind.
      if (p.liste_d_sorte == '\0') p.liste_d_sorte = code == 85 ? 'D' : 'N';
      return ajouter_element(champ(p.liste_d), t, true);
    case 87:
      // Code 87 shares the kind letter with list d, but its item goes to list e.
      if (p.liste_d_sorte == '\0') p.liste_d_sorte = 'A';
      return ajouter_element(champ(p.liste_e), t, true);
    case 88: return ajouter_element(champ(p.liste_e), t, true);
    case 89: return ajouter_element(champ(p.liste_f), t, true);
    // Anything other than "O" or "o" is stored as a blank, so each call adds one position and the
    // item is never empty.
    case 90: return ajouter_element(champ(p.liste_g), (t == "O" || t == "o") ? "o" : " ", false);
    case 91: return ajouter_element(champ(p.liste_h), t, true);
    case 92: return ajouter_element(champ(p.liste_i), t, true);
    case 93: return ajouter_element(champ(p.liste_j), t, true);
    case 94: return ajouter_element(champ(p.liste_k), t, true);
    case 95: return ajouter_element(champ(p.liste_l), t, true);
    // Codes 179 to 195 take the last item off the list that the code 100 lower adds to. For list
    // c, "A +B " goes back to "A ", ready for another code 81.
    case 179: return retirer_element(champ(p.liste_a), false);
    case 180: return retirer_element(champ(p.liste_b), false);
    case 183: return retirer_element(champ(p.liste_c), false);
    case 185: return retirer_element(champ(p.liste_d), true);
    case 187: return retirer_element(champ(p.liste_e), false);
    case 189: return retirer_element(champ(p.liste_f), false);
    case 190: return retirer_element(champ(p.liste_g), false);
    case 191: return retirer_element(champ(p.liste_h), false);
    case 192: return retirer_element(champ(p.liste_i), false);
    case 193: return retirer_element(champ(p.liste_j), false);
    case 194: return retirer_element(champ(p.liste_k), false);
    case 195: return retirer_element(champ(p.liste_l), false);
    case 196: {
      // Extends the last item of list e: a blank goes before the text and no "+", so a text
      // without "+" is later removed together with that item by code 187.
      std::string element = " ";
      element += t;
      for (char& c : element)
        if (c == '_') c = '-';
      return ajouter(champ(p.liste_e), element);
    }
    case 101: {
      const PanneauxInformation neuf;
      p.situation_drapeau = neuf.situation_drapeau;
      p.situation_code = neuf.situation_code;
      p.situation_texte1 = neuf.situation_texte1;
      p.situation_texte2 = neuf.situation_texte2;
      return 1;
    }
    case 102: return definir(champ(p.situation_drapeau), t);
    case 103: return definir(champ(p.situation_code), t);
    case 104: return definir(champ(p.situation_texte1), t);
    case 105: return definir(champ(p.situation_texte2), t);
    case 111:
      p.textes_courts = PanneauxInformation{}.textes_courts;
      return 1;
    case 112:
    case 113:
    // Codes 112, 113 and 114 give indexes 0, 1 and 2, the full extent of the array.
    case 114: return definir(champ(p.textes_courts[code - 112]), t);
    default:
      return 0;
  }
}

}  // namespace

int32_t Panneaux_Stocker(int32_t code, const char* texte) {
  Panneaux& ps = panneaux();
  int32_t stocke = 0;
  {
    std::lock_guard<std::mutex> garde(ps.verrou);
    // A null text is read as an empty one, because building a string_view from a null pointer is
    // undefined.
    stocke = stocker(ps.p, code, texte == nullptr ? std::string_view() : std::string_view(texte));
  }
  // Called outside the lock because the mutex is not recursive: a follower that calls
  // Panneaux_Lire would otherwise block on its own thread. Another store may slip in before the
  // call, so the follower can find a newer record than the one its code announces.
  if (stocke != 0 && code != 0)
    if (auto suivi = ps.suivi.load()) suivi(code);
  return stocke;
}

void Panneaux_DefinirSuivi(void (*suivi)(int32_t code)) { panneaux().suivi.store(suivi); }

void Panneaux_DefinirEtat(int32_t panneau, int32_t valeur, int32_t maximum) {
  // The order matters: the maximum is corrected before it is used as a limit. 65535 has bit 15 set
  // and becomes 0; 3 with a maximum of 0 becomes 1.
  if ((valeur & 0x8000) != 0) valeur = 0;
  if (maximum == 0) maximum = 1;
  if (valeur > maximum) valeur = maximum;
  Panneaux& ps = panneaux();
  std::lock_guard<std::mutex> garde(ps.verrou);
  switch (panneau) {
    case 10: ps.p.ps_voyant = valeur; break;
    case 20: ps.p.benef_voyant = valeur; break;
    case 70: ps.p.facture_voyant = valeur; break;
    default: break;
  }
}

int32_t Panneaux_EtatActif(int32_t panneau) {
  Panneaux& ps = panneaux();
  std::lock_guard<std::mutex> garde(ps.verrou);
  switch (panneau) {
    // Compares with 1 exactly, so a red light (2) counts as not active.
    case 10: return ps.p.ps_voyant == 1 ? 1 : 0;
    case 20: return ps.p.benef_voyant == 1 ? 1 : 0;
    case 70: return ps.p.facture_voyant == 1 ? 1 : 0;
    default: return 0;
  }
}

PanneauxInformation Panneaux_Lire() {
  Panneaux& ps = panneaux();
  std::lock_guard<std::mutex> garde(ps.verrou);
  // The copy is complete before the lock is released. It carries all the lists, more than 28 KB,
  // so one call per drawing is better than one per field.
  return ps.p;
}

void Panneaux_Reinitialiser() {
  Panneaux& ps = panneaux();
  {
    std::lock_guard<std::mutex> garde(ps.verrou);
    // The follower is not part of the record and stays registered, which is why it can be told of
    // the reset.
    ps.p = PanneauxInformation{};
  }
  if (auto suivi = ps.suivi.load()) suivi(0);
}

void EffacerPanneaux() {
  // Three separate stores, each with its own lock and its own call to the follower; a reader may
  // see the state between two of them.
  Panneaux_Stocker(1, "");
  Panneaux_Stocker(11, "");
  Panneaux_Stocker(21, "");
}
