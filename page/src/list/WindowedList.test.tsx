import { describe, expect, it } from "vitest";
import { act, render } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { memoRow, WindowedList } from "./WindowedList";

interface Row {
  id: string;
  text: string;
}

const rows = (count: number): Row[] => Array.from({ length: count }, (_, n) => ({ id: `r${n}`, text: `Row ${n}` }));
const idOf = (row: Row) => row.id;
const fifty = () => 50;
let drawings: string[] = [];
const Counted = memoRow(({ row }: { row: Row }) => {
  drawings.push(row.id);
  return <span>{row.text}</span>;
});
const counted = (row: Row) => <Counted row={row} />;

function mount(initial: Row[], keep: string | null = null) {
  let replace: (next: Row[]) => void = () => {};
  function Frame() {
    const [items, setItems] = useState(initial);
    replace = setItems;
    return (
      <WindowedList
        class="list"
        rowClass="row"
        items={items}
        keyOf={idOf}
        estimate={fifty}
        gap={10}
        keep={keep}
        row={counted}
      />
    );
  }
  drawings = [];
  render(<Frame />);
  return { replace: (next: Row[]) => act(() => replace(next)) };
}

const drawn = () => Array.from(document.querySelectorAll<HTMLElement>(".list > li"));

describe("windowed list", () => {
  it("draws only the rows near the view, the ends and the kept row, each with its place in the whole list", () => {
    mount(rows(5000), "r2500");
    const items = drawn();
    expect(items.length).toBeGreaterThan(5);
    expect(items.length).toBeLessThan(60);
    expect(document.querySelector<HTMLElement>(".list")?.style.height).toBe(`${5000 * 60 - 10}px`);
    const places = items.map((li) => [
      li.textContent,
      li.getAttribute("aria-posinset"),
      li.getAttribute("aria-setsize"),
      li.style.top,
    ]);
    expect(places[0]).toEqual(["Row 0", "1", "5000", "0px"]);
    expect(places.at(-2)).toEqual(["Row 2500", "2501", "5000", `${2500 * 60}px`]);
    expect(places.at(-1)).toEqual(["Row 4999", "5000", "5000", `${4999 * 60}px`]);
    expect(items.every((li) => li.className === "row")).toBe(true);
  });

  it("keeps the focused row and its neighbours drawn, and lets them go when the focus leaves the list", async () => {
    mount(rows(5000));
    const texts = () => drawn().map((li) => li.textContent);
    expect(texts()).not.toContain("Row 4998");
    const last = drawn().at(-1)!;
    last.tabIndex = 0;
    await act(() => last.focus());
    expect(texts().slice(-2)).toEqual(["Row 4998", "Row 4999"]);
    const outside = document.body.appendChild(document.createElement("button"));
    await act(() => outside.focus());
    expect(texts()).not.toContain("Row 4998");
    outside.remove();
  });

  it("draws again only the rows whose item is a new object", async () => {
    const first = rows(40);
    const { replace } = mount(first);
    expect(drawings).toContain("r39");
    drawings = [];
    const next = [
      { id: "new", text: "New" },
      ...first.map((row) => (row.id === "r3" ? { ...row, text: "Row 3, reworded" } : row)),
    ];
    await replace(next);
    expect(drawings.sort()).toEqual(["new", "r3"]);
    expect(drawn()[4].textContent).toBe("Row 3, reworded");
  });
});
